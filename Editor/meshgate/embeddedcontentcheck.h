#pragma once

#include <string>

namespace meshgate {

// Text FBX files carry embedded images as base64 in quoted strings after
// "Content:". The FBX reader decodes them without checking their letters:
// one stray letter (a damaged or edited file) makes it write outside its
// buffer. Such files are refused before the reader sees them.
class EmbeddedContentCheck
{
public:
    // True when the file is binary, or every string of its embedded contents
    // is base64 with padding only at its end. Otherwise false, with the
    // reason in why.
    static bool sound(const std::string &fileName, std::string &why);
};

} // namespace meshgate
