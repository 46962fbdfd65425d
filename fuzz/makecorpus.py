#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/: the messages the
tests use (one of each of the seventeen kinds, perform-interaction requests well-formed and cut
or lying about their sizes, messages at and past 4096 bytes), small WAV files, short bus
conversations, string edits and formats, bus captures. Run again after a change; inputs of findings are kept
beside the seeds under names of their own (finding-*)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = struct.pack('<I', 0xCAFED00D)


def u8(v): return struct.pack('<B', v & 0xFF)
def u16(v): return struct.pack('<H', v & 0xFFFF)
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def chars(text): return text.encode('utf-16-le')
def counted(text): return u32(2 * (len(text) + 1)) + chars(text) + u16(0)


def framework(payload_id, payload, event_id=104000, magic=True, size=None):
    body = u32(0x40001) + u32(0x70009) + u32(3) + u32(1) + u32(payload_id) + payload
    if magic:
        body += MAGIC
    return u32(event_id) + u32(0) + u32(len(body) if size is None else size) + body


def plain(event_id, payload):
    return u32(event_id) + u32(0) + u32(len(payload)) + payload


def perform_interaction(app=7, prompts=('Hello', 'Help', 'Timeout'), grammars=(11, 12),
                        activity=67, timeout=5000, display='Display', items=(('Call', 1, 0, 'phone.png'),)):
    p = u32(app)
    p += b''.join(u32(2 * (len(t) + 1)) for t in prompts) + u32(len(grammars))
    p += b''.join(chars(t) + u16(0) for t in prompts)
    p += b''.join(u32(g) for g in grammars)
    p += u16(activity) + u32(timeout) + counted(display) + u32(len(items))
    for name, ident, image_type, image in items:
        p += counted(name) + u32(ident) + u32(image_type) + counted(image)
    return p


def messages():
    pi = perform_interaction()
    out = {
        'vrresourceresult-grant': framework(0x7007000, u32(76247) + u16(67) + u16(0)),
        'vrresourceresult-refused': framework(0x7007000, u32(76248) + u16(67) + u16(0)),
        'vrresourcecontrol-request': framework(0x7007100, u32(77247) + u16(67) + u16(0), event_id=107000),
        'vrresourcecontrol-release': framework(0x7007100, u32(77248) + u16(0xFFFF) + u16(0), event_id=107000),
        'vrsessionstatus': framework(0x7007A00, u8(1)),
        'vrresourcerevoked': framework(0x7006F00, b''),
        'pttoverride': framework(0x7006A00, u32(1) + u32(2)),
        'vrpopupclosed': plain(166001, b''),
        'vrpopupclosed-payload': plain(166001, b'\x01\x02\x03\x04'),
        'connectbluetoothdevice': framework(0x7004C00, u32(1) + u32(0) + u32(0x12345678) + u32(0x9ABC)),
        'pairphone': framework(0x7004D00, b''),
        'cancelperforminteraction': framework(0x7006400, b''),
        'performinteractionresult': framework(0x7006500, u32(2)),
        'appcontrol': framework(0x7006600, u32(1) + u32(7) + u32(2)),
        'appsmenu': framework(0x7006700, u32(3)),
        'notification': framework(0x7006800, u8(1)),
        'command': framework(0x7006900, u32(11) + u32(12) + counted('Call home')),
        'command-size-past-end': framework(0x7006900, u32(11) + u32(12) + u32(0xFFFFFFF0) + chars('Cut')),
        'phonedeviceready': framework(0x7007400, u32(5)),
        'mediadeviceready': framework(0x7007600, u32(6)),
        'performinteraction': framework(0x7006300, pi),
        'performinteraction-empty': framework(0x7006300, perform_interaction(prompts=('', '', ''), grammars=(), display='', items=())),
        'performinteraction-cut': framework(0x7006300, pi[:len(pi) // 2], magic=False),
        'performinteraction-sizes-near-2-32': framework(0x7006300, u32(1) + u32(0xFFFFFFF8) + u32(0x10) + u32(16) + u32(0) + u32(0) + u32(0) + chars('Wrapped') + u16(0)),
        'performinteraction-many-items': framework(0x7006300, perform_interaction(items=tuple(('n%d' % i, i, i % 3, 'i%d' % i) for i in range(20)))),
        'performinteraction-item-count-huge': framework(0x7006300, perform_interaction(items=())[:-4] + u32(0xFFFFFFFF) + counted('a') + u32(1) + u32(1) + counted('b')),
        'unknown-payload': framework(0x7999900, u32(1)),
        'foreign-event-id': framework(0x7007000, u32(76247) + u16(67) + u16(0), event_id=99999),
        'header-only': u32(104000) + u32(0) + u32(0),
        'too-short-for-payload-id': u32(104000) + u32(0) + u32(12) + u32(0x40001) + u32(0x70009) + u32(3),
        'wrong-magic': framework(0x7007000, u32(76247) + u16(67) + u16(0), magic=False) + b'\xDE\xAD\xBE\xEF',
        'exactly-4096': framework(0x7006300, perform_interaction(display='x' * ((4096 - 36 - 100) // 2))[:4096 - 36]),
        'above-4096': framework(0x7006300, b'\x00' * (4097 - 36)),
    }
    # Keep the sizes consistent after the cuts above.
    fixed = {}
    for name, m in out.items():
        if name in ('exactly-4096',):
            m = m[:4096]
        fixed[name] = m[:8] + u32(len(m) - 12) + m[12:]
    return fixed


def wav(tag=1, channels=1, rate=8000, bits=16, data=b'\x00\x10' * 16, extra_chunks=b'', block=None, fmt_extra=b''):
    block = block if block is not None else channels * bits // 8
    fmt = u16(tag) + u16(channels) + u32(rate) + u32(rate * block) + u16(block) + u16(bits) + fmt_extra
    chunks = b'fmt ' + u32(len(fmt)) + fmt + (b'\x00' if len(fmt) & 1 else b'')
    chunks += extra_chunks
    chunks += b'data' + u32(len(data)) + data + (b'\x00' if len(data) & 1 else b'')
    return b'RIFF' + u32(4 + len(chunks)) + b'WAVE' + chunks


def wavs():
    ext_tail = bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
    return {
        'pcm16-mono': wav(),
        'pcm16-stereo': wav(channels=2, data=b'\x01\x02' * 32),
        'pcm8': wav(bits=8, data=bytes(range(0, 256, 8))),
        'pcm24': wav(bits=24, data=b'\x00\x00\x80\xff\xff\x7f' * 4),
        'pcm32': wav(bits=32, data=b'\x00\x00\x00\x80\xff\xff\xff\x7f' * 4),
        'float32': wav(tag=3, bits=32, data=struct.pack('<4f', 0.0, 0.5, -1.0, 2.0)),
        'extensible': wav(tag=0xFFFE, channels=2, bits=16, data=b'\x00\x01' * 8,
                          fmt_extra=u16(22) + u16(16) + u32(3) + u32(1) + ext_tail),
        'list-chunk-before-data': wav(extra_chunks=b'LIST' + u32(5) + b'INFOx\x00'),
        'odd-data': wav(bits=8, data=b'\x01\x02\x03'),
        'cut-frame': wav(channels=2, data=b'\x01\x02\x03'),
        'riff-size-lies': b'RIFF' + u32(0xFFFFFFF0) + wav()[8:],
        'no-data': b'RIFF' + u32(28) + b'WAVEfmt ' + u32(16) + wav()[20:36],
        # Around the prompt duration limit (60 s) and far past it.
        'one-hertz': wav(rate=1, bits=8, data=b'\x80' * 8000),
        'exactly-a-minute': wav(rate=100, bits=8, data=b'\x80' * 6000),
        'just-over-a-minute': wav(rate=100, bits=8, data=b'\x80' * 6001),
        'highest-rate': wav(rate=0xFFFFFFFF, bits=8, data=b'\x80' * 64),
        'zero-rate': wav(rate=0),
        # A data chunk that claims almost 4 GB, with a RIFF size to match and without.
        'huge-data-chunk': wav()[:36] + b'data' + u32(0xFFFFFF00) + b'\x00' * 64,
        'huge-data-chunk-riff-matches': b'RIFF' + u32(0xFFFFFF24) + wav()[8:36] + b'data' + u32(0xFFFFFF00) + b'\x00' * 64,
        # Files cut short: in the RIFF header, in the format chunk, in the data.
        'truncated-riff': b'RIFF' + u32(100)[:2],
        'truncated-format': wav()[:28],
        'truncated-data': wav()[:50],
        'empty': b'',
        'riff-only': b'RIFF',
    }


def evmd():
    def frame(queue, data): return u8(1 if queue else 0) + u16(len(data)) + data
    def req(op, a=0, b=0, payload=b''): return u32(op) + u32(a) + u32(b) + payload
    grant = framework(0x7007000, u32(76247) + u16(67) + u16(0))
    name = chars('Tovrel')
    return {
        'publish-to-own-queue': frame(True, b'') + frame(False, req(2, 4096, 500, name)) +
            frame(False, req(5, 0, 104)) + frame(False, req(4, 0, 0, grant)) + frame(False, req(6, 0, 0)) + frame(False, req(3)),
        'open-queue-then-frame': frame(True, req(1)) + frame(False, req(2, 4096, 0, name)),
        'publish-without-queue': frame(False, req(4, 0, 0, grant)),
        'post-to-own-queue': frame(True, b'') + frame(False, req(2, 4096, 500, name)) +
            frame(False, req(5, 0, 104)) + frame(False, req(7, 0, 0, grant)) + frame(False, req(7, 0, 0, grant)) + frame(False, req(3)),
        'post-refused-then-request': frame(False, req(2, 4096, 1, name)) + frame(False, req(7, 0, 0, grant[:8] + u32(0) + grant[12:])) +
            frame(False, req(7, 0, 0, grant)) + frame(False, req(3)),
        'publish-size-lies': frame(False, req(2, 4096, 1, name)) + frame(False, req(4, 0, 0, grant[:8] + u32(0) + grant[12:])),
        'publish-too-large': frame(False, req(2, 4096, 1, name)) + frame(False, req(4, 0, 0, u32(104000) + u32(0) + u32(4090) + b'\x00' * 4090)),
        'publisher-queue-small': frame(False, req(2, 40, 1, name)) + frame(False, req(5, 0, 104)) + frame(False, req(4, 0, 0, grant)),
        'subscribe-foreign-queue': frame(False, req(5, 999999, 104)) + frame(False, req(6, 1, 0)),
        'subscribe-class-zero': frame(False, req(5, 0, 0)),
        'short-frame': frame(False, b'\x01\x02'),
        'unknown-op': frame(False, req(77)),
        'queue-name-too-long': frame(False, req(2, 4096, 1, b'a\x00' * 300)),
        'queue-name-odd': frame(False, req(2, 4096, 1, b'abc')),
    }


def strings():
    def text(t):
        return u8(len(t)) + bytes(0x10 + ord(c) - ord('a') if c != '\0' else 0 for c in t)
    def num(v): return u16(v)
    return {
        'replace-grow': u8(0) + text('abcabcab') + text('ab') + text('dddd') + num(2) + num(3),
        'replace-shrink': u8(0) + text('aaaa\0aaaa') + text('aa') + text('b') + num(0) + num(100),
        'replace-delete': u8(2) + text('abab') + text('b') + text('') + num(0xFFFF) + num(1),
        'replace-with-own-tail': u8(1) + text('abcdabcd') + text('cd') + text('') + num(5) + num(4),
        'mid-negative': u8(0) + text('abcd') + text('') + text('') + num(0xFFFE) + num(0xFFFF),
        'surrogates': u8(0) + u8(4) + b'\xff\x3d\xd8\xff\x00\xde\xffA\x00\x11' + text('a') + text('b') + num(1) + num(1),
    }


def formats():
    fmts = [
        b'MSG %d.%d %d', b'%s', b'%S and %hs', b'%ls %c %C %hc %lc', b'%I64d %I64x %I32u %hd %ld',
        b'%p', b'%e %E %f %g %G', b'%%', b'%-10s|%+5d|%05d|% d|%#x|%#o', b'%*d %-*s %.*s %*.*f',
        b'%.3s %.0d %10.4f', b'%n', b'TovrelHelper:: notifyUser: message size mis-match, msg->Size = %d, bytesRead = %d!',
        b'%q %y %5%', b'%s%s%s%s', b'\xe9\xff %d',
        b'%lld %s', b'%llx %s', b'%hhd %s', b'%zd %s', b'%jd %s', b'%td %s', b'%wc %s',
        b'%E %F %a %A %La %Lf', b'%ws %wS %lS %hS %lC %wC', b'%Id %Iu %Fd %Ns %NF',
        b'%.0f %.0e %#.0g %+012.3f %-12e %.3a', b'%+.30d %.200e %.130a %-*.*g', b'%d%%%s %%%%%x',
    ]
    out = {}
    for i, f in enumerate(fmts):
        for selector in (0, 0x1234, 0xFFFF):
            out['format-%02d-%04x' % (i, selector)] = u16(selector) + u8(i * 7) + u8(i & 1) + f
    return out


def captures():
    """Bus captures in pcapng: as evmspy writes them, as other tools do (nanoseconds, either byte
    order, a second section, simple packets), at the edges of the time resolution and offset
    (the stamp 2^64-1 at a resolution of whole seconds, 2^-127 and 10^-127 s, an offset back to
    1970), a gap of 2^63 microseconds, a packet longer than the bus carries, and cut short."""
    def blk(t, body, big=False):
        w = (lambda v: struct.pack('>I', v & 0xFFFFFFFF)) if big else u32
        body += b'\0' * (-len(body) % 4)
        return w(t) + w(len(body) + 12) + body + w(len(body) + 12)

    def opt(code, value, big=False):
        h = (lambda v: struct.pack('>H', v)) if big else u16
        return h(code) + h(len(value)) + value + b'\0' * (-len(value) % 4)

    def section(big=False):
        w = (lambda v: struct.pack('>I', v & 0xFFFFFFFF)) if big else u32
        h = (lambda v: struct.pack('>H', v)) if big else u16
        return blk(0x0A0D0D0A, w(0x1A2B3C4D) + h(1) + h(0) + w(-1) + w(-1) +
                   opt(4, b'evmspy (tovrel)', big) + w(0), big)

    def interface(resolution=None, offset=None, link=147, big=False):
        w = (lambda v: struct.pack('>I', v & 0xFFFFFFFF)) if big else u32
        h = (lambda v: struct.pack('>H', v)) if big else u16
        body = h(link) + h(0) + w(4096) + opt(2, b'/tmp/tovrel-0/evm.sock', big)
        if resolution is not None:
            body += opt(9, bytes([resolution]), big)
        if offset is not None:
            body += opt(14, struct.pack('>q' if big else '<q', offset), big)
        return blk(1, body + w(0), big)

    def packet(stamp, data, comment=b'class=104', iface=0, big=False, length=None):
        w = (lambda v: struct.pack('>I', v & 0xFFFFFFFF)) if big else u32
        body = w(iface) + w(stamp >> 32) + w(stamp) + w(len(data)) + w(len(data) if length is None else length)
        body += data + b'\0' * (-len(data) % 4)
        if comment:
            body += opt(1, comment, big)
        return blk(6, body + w(0), big)

    grant = framework(0x7007000, u32(76247) + u16(67) + u16(0))
    request = framework(0x7007100, u32(77247) + u16(67) + u16(0), event_id=107000)
    status = framework(0x7007A00, u8(1))
    t = 1700000000 * 10**6
    out = {
        'as-written': section() + interface() + packet(t, request, b'class=107') + packet(t + 200000, grant),
        'nanoseconds': section() + interface(9) + packet(t * 1000 + 123, status, None),
        'big-endian': section(True) + interface(6, None, 147, True) + packet(t, grant, b'class=104', 0, True),
        'two-sections': section() + interface(3) + packet(t // 1000, grant) + section(True) +
                        interface(None, None, 147, True) + packet(t, status, None, 0, True),
        'simple-packet': section() + interface() + blk(3, u32(len(grant)) + grant),
        'other-interface': section() + interface(6, None, 1) + interface() + packet(t, b'\xff' * 20, None, 0) + packet(t, grant, None, 1),
        'stamp-max-tsresol-0': section() + interface(0) + packet(2**64 - 1, grant),
        'stamp-max-tsresol-2-127': section() + interface(0x80 | 127) + packet(2**64 - 1, grant),
        'stamp-max-tsresol-10-127': section() + interface(127) + packet(2**64 - 1, grant),
        'stamp-max-tsresol-10-19': section() + interface(19) + packet(2**64 - 1, grant),
        'tsoffset-back': section() + interface(0, -(2**63)) + packet(2**64 - 1, grant) +
                         interface(0, -(2**63) + 1) + packet(9223372038554775807, grant, None, 1),
        'tsoffset-min-max': section() + interface(6, 2**63 - 1) + packet(0, grant) + packet(2**64 - 1, grant),
        'gap-2-63-us': section() + interface() + packet(0, grant) + packet(2**63, grant) + packet(2**63 + 10**6, grant),
        'year-9999': section() + interface() + packet(253402300799999999, grant) + packet(253402300800000000, grant),
        'above-4096': section() + interface() + packet(t, u32(104000) + u32(0) + u32(4990) + b'\x00' * 4990) + packet(t + 1, grant),
        'snapped': section() + interface() + packet(t, grant[:30], None, 0, False, len(grant)),
        'cut': (section() + interface() + packet(t, grant) + packet(t + 1, grant))[:-10],
    }
    return out


def scenarios():
    """imsim's scenario files: the shipped ones and a few of every form, some of them broken."""
    out = {}
    folder = os.path.join(HERE, '..', 'scenarios')
    for name in sorted(os.listdir(folder)):
        if name.endswith('.toml'):
            with open(os.path.join(folder, name), 'rb') as f:
                out['shipped-' + name[:-5]] = f.read()
    texts = {
        'every-form': '[[step]]\non = "start"\nsend = [{ kind = "VrPopupClosed" }]\n'
                      '[[step]]\non = 0x7006300\nreply = { kind = "BrevixPerformInteraction", appId = -1, '
                      'grammarIds = [1, 2], helpItems = [{ name = "Call", id = 3, imageType = -7, imageName = "a" }] }\n'
                      'after_ms = 5\nrepeat = 2\n'
                      'send = [{ noise = 3 }, { malformed = "in-turn", count = 9, after_ms = 0 },\n'
                      '        { malformed = "too-short", kind = "BrevixCommand", commandString = "x" },\n'
                      '        { bytes = "0c000000 00000000 00000000" }]\n'
                      '[[step]]\non = "release"\nreply = "refuse"\nresult = 3\nthen = "exit"\n'
                      '[[expect]]\nmessage = "request"\nwithin_ms = 10\nafter_step = 1\nfrom = "4.1"\nactivity = 67\n',
        'always': '[[step]]\non = "request"\nrepeat = "always"\nresult = 4711\n',
        'close': '[[step]]\non = "request"\nreply = "grant"\nthen = "close"\n',
        'broken-syntax': '[[step]\non = "request"\n',
        'broken-kind': '[[step]]\non = "reqest"\n',
        'broken-field': '[[step]]\non = "request"\nsend = [{ kind = "VRSessionStatus", activity = 1 }]\n',
        'broken-after-step': '[[expect]]\nmessage = "release"\nwithin_ms = 5\nafter_step = 2\n',
    }
    for name, text in texts.items():
        out[name] = text.encode('utf-8')
    return out


def write(target, seeds):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith('seed-'):
            os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, 'seed-' + name), 'wb') as f:
            f.write(data)


def main():
    m = messages()
    write('factory', m)
    write('performinteraction', {k: v for k, v in m.items() if 'performinteraction' in k or k in ('header-only', 'too-short-for-payload-id', 'above-4096')})
    write('wavreader', wavs())
    write('evmd', evmd())
    write('strings', strings())
    write('format', formats())
    write('capture', captures())
    write('scenario', scenarios())


if __name__ == '__main__':
    main()
