// What the parts of the formatted print share: where the characters go (counted or not), one
// conversion as read from the format (flags, width, precision, size), and the padding of a field
// to its width.
#pragma once

#include <stddef.h>
#include <string.h>

#include "platform/types.h"

namespace platform {
namespace detail {

// Where the characters go. A counted print stores at most capacity characters but goes on
// counting, so the caller learns whether the text fitted.
class Output {
public:
    Output(WCHAR* buffer, size_t capacity, bool counted)
        : m_buffer(buffer), m_capacity(capacity), m_counted(counted), m_length(0) {}

    void put(WCHAR ch) {
        if (!m_counted || m_length < m_capacity) m_buffer[m_length] = ch;
        ++m_length;
    }
    void repeat(WCHAR ch, size_t count) {
        const size_t stored = storable(count);
        for (size_t i = 0; i < stored; ++i) m_buffer[m_length + i] = ch;
        m_length += count;
    }
    // A run of characters: as many as fit are stored, all of them counted.
    void append(const WCHAR* text, size_t count) {
        const size_t stored = storable(count);
        if (stored != 0) memcpy(m_buffer + m_length, text, stored * sizeof(WCHAR));
        m_length += count;
    }
    size_t length() const { return m_length; }

private:
    size_t storable(size_t count) const {
        if (!m_counted) return count;
        const size_t room = m_length < m_capacity ? m_capacity - m_length : 0;
        return count < room ? count : room;
    }

    WCHAR* m_buffer;
    size_t m_capacity;
    bool m_counted;
    size_t m_length;
};

// The size prefix of a conversion: Int32 is I32, Long32 is l (also a 16-bit text or character),
// Long64 is ll, I64 and j, SizeT is z, t and I (a pointer's size), Char is hh, Short is h (also an
// 8-bit text or character), Wide is w, LongDouble is L.
enum class Size { Default, Char, Short, Int32, Long32, Long64, SizeT, LongDouble, Wide };

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // none
    Size size = Size::Default;
    WCHAR conversion = 0;
};

// Puts a field of the given length, padded to the width: blanks after it when left-aligned,
// otherwise zeros (the 0 flag) or blanks before it; body writes the field's characters.
template <typename Body>
void padded(Output& out, const Spec& spec, size_t length, Body body) {
    const size_t width = static_cast<size_t>(spec.width);
    const size_t padding = width > length ? width - length : 0;
    if (!spec.left) out.repeat(spec.zero ? '0' : ' ', padding);
    body();
    if (spec.left) out.repeat(' ', padding);
}

}  // namespace detail
}  // namespace platform
