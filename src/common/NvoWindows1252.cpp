/*
 * Converts between Windows-1252 and UTF-8, and checks UTF-8. Only bytes 0x80–0x9F differ from
 * Latin-1, so kAlto maps those and every other byte is its own code point. TextoUtf8OWindows1252
 * keeps valid UTF-8 as it is and reads anything else as Windows-1252. Windows1252DeUtf8 validates
 * first and then maps each code point back, failing on any code point that the code page lacks.
 */
#include "common/NvoWindows1252.h"

#include <cstdint>

namespace {

// Windows-1252 0x80-0x9F; the undefined ones keep their own value.
const char16_t kAlto[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to three bytes, since every value passed is a byte or a kAlto entry, at most 0xFFFF:
// 0x20AC gives E2 82 AC.
void AgregarUtf8(std::string& r, uint32_t c) {
  if (c < 0x80) {
    r += static_cast<char>(c);
  } else if (c < 0x800) {
    r += static_cast<char>(0xC0 | (c >> 6));
    r += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    r += static_cast<char>(0xE0 | (c >> 12));
    r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool EsUtf8Valido(const char* s, size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int resto;
    uint32_t minimo;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      resto = 1, minimo = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      resto = 2, minimo = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      resto = 3, minimo = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // The bytes left, counting the lead byte, must be at least resto + 1.
    if (n - i <= static_cast<size_t>(resto)) return false;
    for (int k = 1; k <= resto; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(resto) + 1;
  }
  return true;
}

std::string Utf8DeWindows1252(const char* s, size_t n) {
  std::string r;
  r.reserve(n + n / 2);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    AgregarUtf8(r, c >= 0x80 && c <= 0x9F ? kAlto[c - 0x80] : c);
  }
  return r;
}

std::string TextoUtf8OWindows1252(const char* s, size_t n) {
  return EsUtf8Valido(s, n) ? std::string(s, n) : Utf8DeWindows1252(s, n);
}

bool Windows1252DeUtf8(const std::string& utf8, std::string& salida) {
  salida.clear();
  if (!EsUtf8Valido(utf8.data(), utf8.size())) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = b[i];
    size_t largo = 1;
    // After validation, only four-byte sequences start at 0xF0 or above, and their code points are
    // beyond U+FFFF.
    if (c >= 0xF0) {
      return false;  // beyond the code page
    } else if (c >= 0xE0) {
      c = ((c & 0x0F) << 12) | ((b[i + 1] & 0x3Fu) << 6) | (b[i + 2] & 0x3Fu);
      largo = 3;
    } else if (c >= 0xC0) {
      c = ((c & 0x1F) << 6) | (b[i + 1] & 0x3Fu);
      largo = 2;
    }
    i += largo;
    // ASCII and U+00A0–U+00FF are the same byte; U+0080–U+009F go to the table search, which also
    // finds the five undefined values kept as themselves.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      salida += static_cast<char>(c);
      continue;
    }
    int byte = -1;
    for (int k = 0; k < 32; ++k)
      if (kAlto[k] == c) byte = 0x80 + k;
    if (byte < 0) return false;
    salida += static_cast<char>(byte);
  }
  return true;
}
