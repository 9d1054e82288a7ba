#pragma once
#include <cstdint>

namespace win {

// Profile (INI) files. Section and key names match without regard to case; names and values are trimmed
// of blanks, and a value in matching single or double quotes loses them. Files are read in UTF-16 with a
// byte-order mark, UTF-8 with a mark, or the narrow code page; a write keeps the file's encoding (the
// narrow code page for a new file).

// Copies the value (or, when the section or key is missing, the default) into out, cut to size - 1
// characters and zero-terminated; returns the number of characters copied.
uint32_t GetPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* out,
                                 uint32_t size, const wchar_t* file);

// Sets key = value in section, creating the file, the section or the key as needed and keeping every
// other line. A NULL value removes the key, a NULL key the whole section. The file is replaced
// atomically, so a reader never sees half of it. False when the file cannot be written.
bool WritePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file);

}  // namespace win
