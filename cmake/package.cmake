# What an installed Tarvolin is made of (scripts/package turns it into a Debian package): the
# program and PDFium in a folder of their own, since the program looks for PDFium beside its own
# executable, and a link in bin/ to the program, which finds that folder through /proc/self/exe.
# The bundle icons are drawn from the window icon's drawing, on demand (target bundle_icons).

set(TARVOLIN_BUNDLE_ICONS 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico)
list(TRANSFORM TARVOLIN_BUNDLE_ICONS PREPEND ${CMAKE_CURRENT_BINARY_DIR}/icons/ OUTPUT_VARIABLE _icon_paths)
add_custom_command(OUTPUT ${_icon_paths}
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/config/icons/make_bundle_icons.sh ${CMAKE_CURRENT_BINARY_DIR}/icons
  DEPENDS config/icons/make_bundle_icons.sh config/icons/make_icon.sh
  COMMENT "Drawing the bundle icons"
  VERBATIM)
add_custom_target(bundle_icons DEPENDS ${_icon_paths})

if(TARGET tarvolin)
  install(TARGETS tarvolin RUNTIME DESTINATION lib/tarvolin)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/libpdfium.so DESTINATION lib/tarvolin)
  install(CODE [[
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(CREATE_LINK ../lib/tarvolin/tarvolin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/tarvolin" SYMBOLIC)
  ]])
  install(FILES config/package/tarvolin.desktop DESTINATION share/applications)
  # The hicolor theme's folder for each picture; the icon and the entry share the name.
  foreach(icon "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:128x128@2")
    string(REPLACE ":" ";" icon ${icon})
    list(GET icon 0 file)
    list(GET icon 1 folder)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/${file}
            DESTINATION share/icons/hicolor/${folder}/apps RENAME tarvolin.png)
  endforeach()
  install(DIRECTORY third_party/pdfium/licenses/ DESTINATION share/doc/tarvolin/pdfium-licenses)
endif()
