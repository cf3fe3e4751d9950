#pragma once

#include <cstddef>
#include <string>

namespace meshgate {

// Text FBX files carry embedded images as base64 in quoted strings after
// "Content:". The FBX reader decodes them without checking them: one stray
// letter, or a padded string whose length is not a multiple of four (a
// damaged or edited file), makes it write outside its buffer. Such files
// are refused before the reader sees them.
//
// The check reads the text piece by piece: a line that begins with the key
// opens the embedded content, whose quoted strings follow, separated by
// blanks and commas, possibly over several lines.
class EmbeddedContentCheck
{
public:
    // True when the file is binary, or every string of its embedded contents
    // is whole base64: its letters, padding only at its end, and a length
    // that four-letter groups can make. Otherwise false, with the reason in
    // why.
    static bool sound(const std::string &fileName, std::string &why);

    // Takes the next piece of a text file; false from the first damage on.
    bool feed(const char *data, std::size_t size);
    const std::string &why() const { return m_why; }

private:
    enum class State { LineStart, Key, Rest, BetweenStrings, InString };

    bool step(char c);
    bool closeString();

    State m_state = State::LineStart;
    std::size_t m_keyLength = 0;
    int m_padding = 0;
    std::size_t m_length = 0;
    bool m_newLine = false;
    std::string m_why;
};

} // namespace meshgate
