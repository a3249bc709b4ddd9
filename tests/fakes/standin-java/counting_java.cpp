// A Java that is a program file, not a script: it answers "-version" with the version written in
// the file beside it ("<its path>.version") and counts its starts in "<its path>.runs".

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main() {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::ofstream(self + ".runs", std::ios::app) << "run\n";
  std::ifstream version_file(self + ".version");
  const std::string version((std::istreambuf_iterator<char>(version_file)), std::istreambuf_iterator<char>());
  std::cerr << "openjdk version \"" << version << "\"\n";
}
