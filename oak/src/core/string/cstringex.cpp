// The string manager on a private heap of the platform, and the estimate of how many characters
// a formatted print needs, which lets formatting size a string once and print in place.
#include "core/string/cstringex.h"

#include "core/util/wideliteral.h"
#include "platform/heap.h"

namespace core {
namespace detail {

namespace {

const size_t kPrivateHeapInitialSize = 0x100000;

bool isValidHeap(HANDLE hHeap) { return hHeap != 0 && hHeap != INVALID_HANDLE_VALUE; }

// Capacity plus one for the zero, raised to the next multiple of 8; 0 when it does not fit the
// header's 32-bit capacity.
size_t roundedCharCount(int nChars) {
    const size_t nRounded = (static_cast<size_t>(nChars) + 1 + 7) & ~static_cast<size_t>(7);
    if (nRounded - 1 > static_cast<size_t>(INT_MAX)) return 0;
    return nRounded;
}

// The checked arguments of an allocation or a reallocation, reported in the name of the call
// that was asked: the rounded character count of its block, 0 for a request that cannot be met.
size_t requestedCharCount(int nChars, int nCharSize, const char* function) {
    CORE_ASSERT_AT(nCharSize > 0, "nCharSize > 0", function, __LINE__);
    if (nCharSize <= 0) return 0;
    if (nChars < 0) {
        CORE_ASSERT_AT(0, "0", function, __LINE__);
        return 0;
    }
    return roundedCharCount(nChars);
}

}  // namespace

CStringMgr::CStringMgr() : m_nil(), m_hHeap(INVALID_HANDLE_VALUE) {
    m_nil.SetManager(this);
    // No HEAP_NO_SERIALIZE: the platform serialises concurrent use of the heap.
    HANDLE hHeap = HeapCreate(0, kPrivateHeapInitialSize, 0);
    if (isValidHeap(hHeap)) m_hHeap = hHeap;
}

CStringMgr::~CStringMgr() {
    if (isValidHeap(m_hHeap)) HeapDestroy(m_hHeap);
    m_hHeap = INVALID_HANDLE_VALUE;
}

SStringData* CStringMgr::Allocate(int nChars, int nCharSize) {
    CORE_FUNCTION_NAME("core::detail::CStringMgr::Allocate");
    const size_t nRounded = requestedCharCount(nChars, nCharSize, core_assert_function_name);
    if (nRounded == 0 || !isValidHeap(m_hHeap)) return 0;
    void* pBlock =
        HeapAlloc(m_hHeap, 0, sizeof(SStringData) + nRounded * static_cast<size_t>(nCharSize));
    if (pBlock == 0) return 0;
    SStringData* pData = static_cast<SStringData*>(pBlock);
    pData->pStringMgr = this;
    pData->nRefs = 1;
    pData->nAllocLength = static_cast<int>(nRounded - 1);
    pData->nDataLength = 0;
    return pData;
}

void CStringMgr::Free(SStringData* pData) {
    // The embedded empty buffer is not a heap block, whatever its count says.
    if (pData == 0 || pData == &m_nil || !isValidHeap(m_hHeap)) return;
    HeapFree(m_hHeap, 0, pData);
}

SStringData* CStringMgr::Reallocate(SStringData* pData, int nChars, int nCharSize) {
    CORE_FUNCTION_NAME("core::detail::CStringMgr::Reallocate");
    const size_t nRounded = requestedCharCount(nChars, nCharSize, core_assert_function_name);
    if (nRounded == 0 || pData == 0 || pData == &m_nil || !isValidHeap(m_hHeap)) return 0;
    void* pBlock = HeapReAlloc(m_hHeap, 0, pData,
                               sizeof(SStringData) + nRounded * static_cast<size_t>(nCharSize));
    if (pBlock == 0) return 0;
    SStringData* pNewData = static_cast<SStringData*>(pBlock);
    pNewData->nAllocLength = static_cast<int>(nRounded - 1);
    return pNewData;
}

SStringData* CStringMgr::GetNilData() {
    m_nil.AddRef();
    return &m_nil;
}

IStringMgr* CStringMgr::Clone() { return this; }

// ---- The estimate of a formatted print ---------------------------------------------------------

namespace {

// Room for measuring an f conversion on the stack. A fixed-point text of a double is at most
// sign, 309 integer digits, point and the decimals; needs beyond this room take that bound
// instead of a print, so that no width or precision in a format can grow the stack.
const int kFloatScratchChars = 1024;
const int kMaxIntegerDigits = 309;
// The longest integer the print writes without width or precision (a 64-bit value in octal),
// with its sign.
const long long kIntegerRoom = 24;
// The e, g and a forms without a large precision; with one, the characters around the precision
// digits: sign, leading digit, point and exponent ("e+308", or "p-1022" and the 0x of a).
const long long kExponentFormRoom = 128;
const long long kExponentFormExtra = 8;
const long long kHexFormExtra = 12;
// An address: every hexadecimal digit of a pointer and two more, 10 on the unit.
const long long kPointerRoom = 2 + 2 * static_cast<long long>(sizeof(void*));

bool isDigit(unsigned short ch) { return ch >= '0' && ch <= '9'; }

// The decimal number at p (saturated), with p moved past its digits.
long long readNumber(const unsigned short*& p) {
    long long nValue = 0;
    while (isDigit(*p)) {
        if (nValue < INT_MAX) nValue = nValue * 10 + (*p - '0');
        ++p;
    }
    return nValue > INT_MAX ? INT_MAX : nValue;
}

// The length of a text up to its first zero, read no further than nLimit characters when
// nLimit is positive (a text printed with a precision need not be terminated).
template <typename Char>
long long textLength(const Char* psz, long long nLimit) {
    long long n = 0;
    while ((nLimit <= 0 || n < nLimit) && psz[n] != 0) ++n;
    return n;
}

bool pointsInto(const void* p, const void* pBegin, const void* pEnd) {
    if (p == 0 || pBegin == 0) return false;
    const uintptr_t n = reinterpret_cast<uintptr_t>(p);
    return n >= reinterpret_cast<uintptr_t>(pBegin) && n < reinterpret_cast<uintptr_t>(pEnd);
}

long long measureFixed(double value, long long nWidth, long long nPrecision) {
    const long long nDecimals = nPrecision + 6 < 0 ? 6 : nPrecision + 6;
    const long long nAbsWidth = nWidth < 0 ? -nWidth : nWidth;
    const long long nContent = 1 + kMaxIntegerDigits + 1 + nDecimals;
    const long long nBound = nAbsWidth > nContent ? nAbsWidth : nContent;
    if (nBound + 1 > kFloatScratchChars) return nBound;
    unsigned short szScratch[kFloatScratchChars];
    const int nPrinted = _swprintf(szScratch, CORE_WTEXT("%*.*f"), static_cast<int>(nWidth),
                                   static_cast<int>(nDecimals), value);
    return nPrinted < 0 ? nBound : nPrinted;
}

long long larger(long long a, long long b) { return a > b ? a : b; }

// The conversion characters of the print. F and N before one of them are size prefixes; F
// elsewhere is the conversion.
bool isConversion(unsigned short ch) {
    switch (ch) {
    case 'c':
    case 'C':
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 's':
    case 'S':
    case 'p':
    case 'n':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return true;
    default: return false;
    }
}

// The size prefix, as the print reads it: what an integer argument is, and which texts and
// characters a prefix selects.
enum IntegerSize { INT_WORD, INT_64, INT_POINTER };
enum TextWidth { TEXT_DEFAULT, TEXT_8BIT, TEXT_16BIT };

struct SizePrefix {
    IntegerSize integer = INT_WORD;
    TextWidth text = TEXT_DEFAULT;
    bool bLongDouble = false;
};

// Reads the size prefix at p and moves p past it.
SizePrefix readSizePrefix(const unsigned short*& p) {
    SizePrefix size;
    switch (p[0]) {
    case 'I':
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            size.integer = INT_64;
        } else if (p[1] == '3' && p[2] == '2') {
            p += 3;
        } else {
            ++p;
            size.integer = INT_POINTER;
        }
        break;
    case 'z':
    case 't':
        ++p;
        size.integer = INT_POINTER;
        break;
    case 'j':
        ++p;
        size.integer = INT_64;
        break;
    case 'l':
        if (p[1] == 'l') {
            p += 2;
            size.integer = INT_64;
        } else {
            ++p;
            size.text = TEXT_16BIT;
        }
        break;
    case 'w':
        ++p;
        size.text = TEXT_16BIT;
        break;
    case 'h':
        p += p[1] == 'h' ? 2 : 1;
        size.text = TEXT_8BIT;
        break;
    case 'L':
        ++p;
        size.bLongDouble = true;
        break;
    case 'F':
    case 'N':
        if (isConversion(p[1])) ++p;
        break;
    default: break;
    }
    return size;
}

double floatingArgument(va_list& args, bool bLongDouble) {
    // The print shows a long double at the precision of a double, the unit's long double.
    return bLongDouble ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
}

}  // namespace

// The walk reads each conversion as the print does (flags, then the width, the precision, the
// size prefix and the conversion character), takes the same arguments and gives each item room
// for the longest text the print can make of it. A negative width or precision is reported; the
// print takes a negative width as its magnitude, left-aligned, and a negative precision as none,
// and so does the room.
int _calcNumberOfCharsNoting(const unsigned short* pszFormat, va_list argList, const void* pBegin,
                             const void* pEnd, bool* pInside) {
    CORE_FUNCTION_NAME("core::detail::_doCalcNumberOfChars");
    if (pInside != 0) *pInside = false;
    if (pszFormat == 0) return 0;

    va_list args;
    va_copy(args, argList);
    long long nMaxLen = 0;
    for (const unsigned short* p = pszFormat; *p != 0; ++p) {
        // A plain character, or two % in a row standing for one.
        if (*p != '%' || *(++p) == '%') {
            nMaxLen += 1;
            continue;
        }

        bool bSignFlag = false;
        for (; *p == '#' || *p == '-' || *p == '+' || *p == '0' || *p == ' '; ++p) {
            if (*p == '#') nMaxLen += 2;  // room for a base prefix
            if (*p == '+' || *p == ' ') bSignFlag = true;
        }
        long long nWidth = 0;
        if (*p == '*') {
            nWidth = va_arg(args, int);
            ++p;
        } else {
            nWidth = readNumber(p);
        }
        CORE_ASSERT(nWidth >= 0);
        if (nWidth < 0) nWidth = -nWidth;

        long long nPrecision = 0;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                nPrecision = va_arg(args, int);
                ++p;
            } else {
                nPrecision = readNumber(p);
            }
            CORE_ASSERT(nPrecision >= 0);
            if (nPrecision < 0) nPrecision = 0;
        }

        const SizePrefix size = readSizePrefix(p);

        long long nItemLen = 0;
        bool bText = false;
        switch (*p) {
        case 'c':
        case 'C':
            nItemLen = 2;
            (void)va_arg(args, int);
            bText = true;
            break;
        case 's':
        case 'S': {
            const bool b16 = *p == 's' ? size.text != TEXT_8BIT : size.text == TEXT_16BIT;
            const void* pText = 0;
            if (b16) {
                const unsigned short* psz = va_arg(args, const unsigned short*);
                pText = psz;
                nItemLen = psz == 0 ? 6 : textLength(psz, nPrecision);
            } else {
                const char* psz = va_arg(args, const char*);
                pText = psz;
                nItemLen = psz == 0 ? 6 : textLength(psz, nPrecision);
            }
            if (nItemLen < 1) nItemLen = 1;
            if (pInside != 0 && pointsInto(pText, pBegin, pEnd)) *pInside = true;
            bText = true;
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (size.integer == INT_64) {
                (void)va_arg(args, long long);
            } else if (size.integer == INT_POINTER) {
                (void)va_arg(args, intptr_t);
            } else {
                (void)va_arg(args, int);
            }
            // The precision's digits and a sign even without a width.
            nItemLen = larger(larger(kIntegerRoom, nWidth + nPrecision), nPrecision + 1);
            break;
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            (void)floatingArgument(args, size.bLongDouble);
            nItemLen = larger(larger(kExponentFormRoom, nWidth + nPrecision),
                              nPrecision + kExponentFormExtra);
            break;
        case 'a':
        case 'A':
            (void)floatingArgument(args, size.bLongDouble);
            nItemLen =
                larger(larger(kExponentFormRoom, nWidth + nPrecision), nPrecision + kHexFormExtra);
            break;
        case 'f':
        case 'F':
            // Measured without the flags: a sign or blank before a positive value is one
            // more character.
            nItemLen = measureFixed(floatingArgument(args, size.bLongDouble), nWidth, nPrecision) +
                       (bSignFlag ? 1 : 0);
            break;
        case 'p':
            (void)va_arg(args, void*);
            nItemLen = larger(kPointerRoom, nWidth + nPrecision);
            break;
        case 'n':
            (void)va_arg(args, void*);
            nItemLen = 0;
            break;
        default: CORE_ASSERT(0); break;
        }
        if (bText) {
            if (nPrecision != 0 && nItemLen > nPrecision) nItemLen = nPrecision;
            if (nItemLen < nWidth) nItemLen = nWidth;
        }
        nMaxLen += nItemLen;
        if (nMaxLen > INT_MAX) nMaxLen = INT_MAX;
        // A format that ends inside a conversion ends the walk.
        if (*p == 0) break;
    }
    va_end(args);
    return static_cast<int>(nMaxLen);
}

int _doCalcNumberOfChars(const unsigned short* pszFormat, va_list args) {
    return _calcNumberOfCharsNoting(pszFormat, args, 0, 0, 0);
}

}  // namespace detail
}  // namespace core
