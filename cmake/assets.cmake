# The embedded front end: a host tool packs ui/dist (and the product icon) into a generated
# C++ table that becomes part of tarvolin_core. A change of ui/dist re-runs the tool.

# The tool lives beside the configuration but is not part of the library.
get_target_property(_core_sources tarvolin_core SOURCES)
list(FILTER _core_sources EXCLUDE REGEX "/config/embed/")
set_property(TARGET tarvolin_core PROPERTY SOURCES ${_core_sources})
# Headers under config/ are included as "config/…".
target_include_directories(tarvolin_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_executable(embed_assets config/embed/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

set(TARVOLIN_UI_DIST ${CMAKE_CURRENT_SOURCE_DIR}/ui/dist)
set(TARVOLIN_ICON ${CMAKE_CURRENT_SOURCE_DIR}/config/icons/icon.png)
set(_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)

# Re-globbed at every build: new, removed or renamed files (and ui/dist appearing or going away)
# reconfigure, edited files re-run the tool.
file(GLOB_RECURSE _ui_dist_files CONFIGURE_DEPENDS ${TARVOLIN_UI_DIST}/*)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
# The list of files as a file of its own, rewritten only when the list changes: a file that went
# away (or all of ui/dist) must re-run the tool too.
set(_ui_dist_list ${CMAKE_CURRENT_BINARY_DIR}/generated/ui_dist_files.txt)
string(REPLACE ";" "\n" _ui_dist_lines "${_ui_dist_files}")
file(CONFIGURE OUTPUT ${_ui_dist_list} CONTENT "${_ui_dist_lines}\n" @ONLY)

add_custom_command(
  OUTPUT ${_assets_cpp}
  COMMAND embed_assets ${_assets_cpp} ${TARVOLIN_UI_DIST} ${TARVOLIN_ICON}
  DEPENDS embed_assets ${_ui_dist_files} ${_ui_dist_list} ${TARVOLIN_ICON}
  COMMENT "Embedding the front end (ui/dist)"
  VERBATIM)
target_sources(tarvolin_core PRIVATE ${_assets_cpp})
set_source_files_properties(${_assets_cpp} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

# Front-end work: the window loads the page from Vite's development server instead.
option(TARVOLIN_UI_DEV_SERVER "Load the front end from the development server (port 1421)" OFF)
if(TARVOLIN_UI_DEV_SERVER)
  target_compile_definitions(tarvolin_core PUBLIC TARVOLIN_UI_DEV_SERVER=1)
endif()
