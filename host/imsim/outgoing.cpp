#include "outgoing.h"
#include "platform/littleendian.h"

#include "common/rawmessage.h"

namespace imsim {

namespace {

// The VR resource result that the malformed messages spoil unless the entry names a kind: the
// grant for activity 67.
FieldValues grantForActivity67() {
    FieldValues values;
    values["vrResourceResult"].number = kGrantResult;
    values["activity"].number = 67;
    return values;
}

std::vector<uint8_t> malformedBytes(Malformation malformation, const KindSpec* kind,
                                    const FieldValues& fields, uint32_t to, uint32_t* sequence,
                                    std::string* what) {
    std::vector<uint8_t> bytes;
    switch (malformation) {
    case Malformation::wrongMagic:
        bytes = buildMessage(kind ? *kind : vrResourceResultKind(),
                             kind ? fields : grantForActivity67(), to, kPeerAddress, ++*sequence);
        bytes[bytes.size() - 1] ^= 0xFF;
        *what = "malformed: wrong magic word";
        break;
    case Malformation::tooShort: {
        const KindSpec& base = kind ? *kind : *kindNamed("VRSessionStatus");
        std::vector<uint8_t> payload = buildPayload(base, fields);
        const size_t keep = base.reads == kVariableReads ? payload.size() - 1 : base.reads - 1;
        payload.resize(keep);
        bytes = hostutil::buildFrameworkMessage(to, kPeerAddress, 3, ++*sequence, base.payloadId,
                                                payload);
        *what = "malformed: too short for its class";
        break;
    }
    case Malformation::addressingBlock:
        // A framework message that ends inside its addressing block.
        bytes.assign(20, 0);
        platform::le::write32(bytes.data() + 0, ((to >> 16) + 100) * 1000);
        platform::le::write32(bytes.data() + 8, 8);
        platform::le::write32(bytes.data() + 12, to);
        platform::le::write32(bytes.data() + 16, hostutil::kMessageMagic);
        *what = "malformed: shorter than the addressing block";
        break;
    case Malformation::headerSize:
    case Malformation::inTurn:
        // A header that claims more than the bus carries.
        bytes = buildMessage(kind ? *kind : vrResourceResultKind(),
                             kind ? fields : grantForActivity67(), to, kPeerAddress, ++*sequence);
        platform::le::write32(bytes.data() + 8, 0xFFFFFFF0u);
        *what = "malformed: header size the bus refuses";
        break;
    }
    return bytes;
}

}  // namespace

std::vector<uint8_t> outgoingBytes(const Outgoing& out, unsigned long index, uint32_t to,
                                   uint32_t* sequence, std::string* what) {
    switch (out.form) {
    case Outgoing::Form::kind:
        *what = out.kind->name;
        if (out.kind->plainEventId) return buildMessage(*out.kind, out.fields, to, kPeerAddress, 0);
        return buildMessage(*out.kind, out.fields, to, kPeerAddress, ++*sequence);
    case Outgoing::Form::noise: {
        // Other valid messages to the requester's group: a VR session status, then a device
        // notice, in turn.
        FieldValues values;
        if (index % 2 == 0) {
            values["isVrSessionActive"].number = 1;
            *what = "noise: VR session status";
            return buildMessage(*kindNamed("VRSessionStatus"), values, to, kPeerAddress,
                                ++*sequence);
        }
        values["deviceId"].number = 7;
        *what = "noise: phone device ready";
        return buildMessage(*kindNamed("PhoneDeviceReady"), values, to, kPeerAddress, ++*sequence);
    }
    case Outgoing::Form::malformed: {
        Malformation malformation = out.malformation;
        if (malformation == Malformation::inTurn) {
            const Malformation turn[] = {Malformation::wrongMagic, Malformation::tooShort,
                                         Malformation::addressingBlock, Malformation::headerSize};
            malformation = turn[index % 4];
        }
        return malformedBytes(malformation, out.kind, out.fields, to, sequence, what);
    }
    case Outgoing::Form::bytes: *what = "recorded message"; return out.bytes;
    }
    return {};
}

}  // namespace imsim
