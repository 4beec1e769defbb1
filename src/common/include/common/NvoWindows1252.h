#pragma once
// Text written by the Windows program: its Config.db holds names and folders in the ANSI code
// page of Spanish Windows (Windows-1252), while this program reads and writes UTF-8.
#include <cstddef>
#include <string>

bool EsUtf8Valido(const char* s, size_t n);
// Every byte as its Windows-1252 character: a table for 0x80-0x9F, Latin-1 for the rest (the
// five bytes the code page leaves undefined map to the control characters of their value, as
// Windows itself converts them).
std::string Utf8DeWindows1252(const char* s, size_t n);
// Text read from a file the Windows program may have written: kept as it is when it is valid
// UTF-8, else taken as Windows-1252.
std::string TextoUtf8OWindows1252(const char* s, size_t n);
// The Windows-1252 bytes of a UTF-8 text; false when it is not UTF-8 or holds a character the
// code page lacks.
bool Windows1252DeUtf8(const std::string& utf8, std::string& salida);
