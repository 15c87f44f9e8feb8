#pragma once
// Small helpers shared by the test programs.

#include <filesystem>
#include <string>

namespace tarvolin::testing {

// A fresh temporary folder, removed with everything in it when the value goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating or replacing the file.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// Writes an executable shell script with `body` after the "#!/bin/sh" line.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);

}  // namespace tarvolin::testing
