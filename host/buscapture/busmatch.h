// The message filter of --match, one grammar for evmspy (the bus, --read, --write) and evmreplay:
//
//   EXPR   TERM[,TERM]...    a message matches when every term holds; the filter passes it
//                            when any of its expressions matches (no expression: all pass)
//   TERM   FIELD=VALUE  FIELD!=VALUE
//   FIELD  class    the event class (the event identifier / 1000)
//          id       the event identifier
//          payload  the payload identifier, or a kind by its accessor's name with or without
//                   "MessageAccessor", in any case (VrResourceResult); the VR pop-up's plain
//                   message (VrPopupClosed) stands for its event identifier 166001
//          src dst  the source and destination address: GROUP.PEER, either part a number or *
//                   for any (4.1, 7.0xffff, 4.*), or the address as one 32-bit number
//   VALUE  a number, decimal or hexadecimal with 0x, with an optional mask after ':' or '/'
//          (candump's id:mask): only the bits set in the mask are compared; an address's mask
//          may be written as GROUP.PEER too (src=4.0/0xffff.0)
//
// A message holds its event identifier when it has its first four bytes (a message recorded
// shorter than that, its class from its packet's comment), and its addresses and payload
// identifier when it is a framework message (event identifier 100000 to 130999) of at least
// 36 bytes. A term on a field that a message does not hold is false, with != too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "buscapture/capturefile.h"

namespace buscapture {

class BusMatch {
public:
    // Adds an expression. False with the reason in *error, naming the term:
    // "'clas=104': no field 'clas' (class, id, payload, src, dst)".
    bool add(const std::string& expression, std::string* error);
    bool empty() const { return m_expressions.empty(); }

    // Whether a message of length bytes passes; comment is its packet's comment in a capture.
    bool passes(const unsigned char* bytes, size_t length,
                const std::string& comment = std::string()) const;
    bool passes(const Message& message) const {
        return passes(message.bytes.data(), message.bytes.size(), message.comment);
    }

    // The event classes outside of which no expression can match, in ascending order, so that
    // a watch subscribes to those alone; false when an expression can match a message of any
    // class (or there is no expression).
    bool classes(std::vector<uint32_t>* classes) const;

private:
    enum class Field { eventClass, eventId, payloadId, source, destination };
    struct Term {
        Field field;
        bool negated;
        uint32_t value;
        uint32_t mask;
    };
    typedef std::vector<Term> Expression;

    static bool parseTerm(const std::string& text, Term* term, std::string* why);
    static bool holds(const Term& term, const unsigned char* bytes, size_t length,
                      const std::string& comment);

    std::vector<Expression> m_expressions;
};

}  // namespace buscapture
