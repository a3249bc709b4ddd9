#pragma once
// Reading the files the fakes serve; a missing one stops the fakes with `missing_text`.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace korvanta::fakes {

inline std::string read_served_file(const std::string& path, const std::string& missing_text) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw std::runtime_error(missing_text);
  return bytes.str();
}

}  // namespace korvanta::fakes
