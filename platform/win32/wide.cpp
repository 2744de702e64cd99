/*
 * Converts between the program's UTF-8 names and the system's UTF-16 names, and builds the
 * long-path form the system opens without reinterpreting names. Decoding and encoding go through
 * single code points, with surrogate pairs joined or split at the edges, so that an unpaired
 * surrogate survives both directions.
 */
#include "platform/win32/wide.h"

#include <cstdint>

#include "platform/win32/windows.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point of WTF-8 at `at`, moving past it; a byte that starts no valid sequence
// stands for U+FFFD.
char32_t Decode(std::string_view text, std::size_t& at) {
  // Bytes are read unsigned so that lead bytes at 0x80 and above compare as written.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t code;
  char32_t least;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  // A sequence cut off by the end of the text gives one U+FFFD and moves a single byte, so the
  // bytes that follow are still decoded.
  if (at + length > text.size()) {
    ++at;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return kReplacement;
    }
    // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // `least` is the smallest value that needs this many bytes, so overlong forms and values above
  // 0x10FFFF become U+FFFD.
  if (code < least || code > 0x10FFFF) {
    ++at;
    return kReplacement;
  }
  at += length;
  return code;  // a surrogate on its own is kept: that is what makes it WTF-8
}

void Encode(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHigh(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::wstring Wide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t code = Decode(utf8, at);
    if (code >= 0x10000) {
      // For example, U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00.
      out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
  }
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(utf16[i]);
    // Only a high unit that is directly followed by a low one is joined; any other surrogate is
    // encoded alone as three bytes.
    if (IsHigh(unit) && i + 1 < utf16.size() && IsLow(static_cast<char16_t>(utf16[i + 1]))) {
      Encode(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(utf16[++i]) - 0xDC00), out);
    } else {
      Encode(unit, out);
    }
  }
  return out;
}

std::wstring LongPath(const std::string& path) {
  static constexpr wchar_t kLong[] = L"\\\\?\\";
  std::wstring wide = Wide(path);
  if (wide.starts_with(kLong)) return wide;
  // An empty path becomes ".", so it resolves to the current folder.
  if (wide.empty()) wide = L".";
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return wide;  // left as it is: the call that uses it reports the fault
    // On success the call returns the length without the terminator, which is below the buffer
    // size; otherwise it returns the size it needs and the loop tries again.
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  // A share path such as \\server\share\a becomes \\?\UNC\server\share\a.
  if (full.starts_with(L"\\\\")) return std::wstring(kLong) + L"UNC\\" + full.substr(2);
  return kLong + full;
}

}  // namespace platform
