#pragma once

#include <string>

namespace meshgate {

// Text FBX files carry embedded images as base64 in quoted strings after
// "Content:". The FBX reader decodes them without checking them: one stray
// letter, or a padded string whose length is not a multiple of four (a
// damaged or edited file), makes it write outside its buffer. Such files
// are refused before the reader sees them.
class EmbeddedContentCheck
{
public:
    // True when the file is binary, or every string of its embedded contents
    // is whole base64: its letters, padding only at its end, and a length
    // that four-letter groups can make. Otherwise false, with the reason in
    // why.
    static bool sound(const std::string &fileName, std::string &why);
};

} // namespace meshgate
