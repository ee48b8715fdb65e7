/*
 * Turns text into a quoted JSON literal, first testing whether an escape is needed so that plain
 * text is copied in one piece.
 */
#include "lumobench/report/json_text.h"

#include <cstdio>

namespace {

bool needsJsonEscape(const std::string& value) {
  // As unsigned char, UTF-8 bytes from 0x80 up do not turn negative and pass for control
  // characters.
  for (unsigned char c : value) {
    if (c < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}

}  // namespace

std::string jsonString(const std::string& value) {
  if (!needsJsonEscape(value)) return "\"" + value + "\"";
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
