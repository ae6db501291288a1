#include "floats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace quarlin_sim {

namespace {

// ---------------------------------------------------------------------------
// Shortest round-trip digits, by Raffaello Giulietti's Schubfach method.  A
// finite value v = c * 2^q reads back from every decimal in its rounding
// interval, which reaches half the spacing of its neighbours on either side
// (where c is a power of two the spacing below is half that above).  k is
// chosen so that the interval scaled by 10^-k is at least 1 and less than 10
// wide.  It then holds at most one multiple of 10, the shortest decimal if
// there is one; otherwise one or both of the integers s <= v * 10^-k < s + 1,
// and of both the nearer wins, ties to even.  These are the digits
// std::to_chars writes.

// The shortest digits: `head`, all of them but the last, and the last,
// which is there only at the finer of the two levels, where it is never 0.
// At the coarser level the head ends the digits and may end in zeros.
// Small enough to be passed and returned in two registers.
struct Decimal {
    uint32_t headHigh;  // head = headHigh * 10^8 + headLow
    uint32_t headLow;
    int32_t exponent;  // of the last digit
    uint8_t last;
    bool hasLast;
    uint64_t head() const { return uint64_t{headHigh} * 100000000 + headLow; }
    uint64_t digits() const { return hasLast ? head() * 10 + last : head(); }
};

using u128 = unsigned __int128;

// floor(log10(2^q)), floor(log10(3/4 * 2^q)) and floor(log2(10^e)), exact
// for |q| < 1100 and |e| < 400, more than binary64 needs.
constexpr int floorLog10Pow2(int q) { return (q * 315653) >> 20; }
constexpr int floorLog10ThreeQuartersPow2(int q) { return (q * 315653 - 131237) >> 20; }
constexpr int floorLog2Pow10(int e) { return (e * 1741647) >> 19; }

// A natural number of up to 36 32-bit words, least significant first: enough
// for the exact powers of five the table of powers of ten is made from.
struct WideNumber {
    std::array<uint32_t, 36> words{};
    size_t size = 1;

    constexpr void multiplyBy5() {
        uint64_t carry = 0;
        for (size_t i = 0; i < size; ++i) {
            const uint64_t product = uint64_t{words[i]} * 5 + carry;
            words[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) words[size++] = static_cast<uint32_t>(carry);
    }
    constexpr void divideBy5() {  // toward zero
        uint64_t rest = 0;
        for (size_t i = size; i-- > 0;) {
            const uint64_t part = (rest << 32) | words[i];
            words[i] = static_cast<uint32_t>(part / 5);
            rest = part % 5;
        }
        while (size > 1 && words[size - 1] == 0) --size;
    }
    // The top 128 bits, rounded down; a shorter number shifted up to 128.
    constexpr u128 top128() const {
        const int length = static_cast<int>(32 * size) - std::countl_zero(words[size - 1]);
        u128 out = 0;
        for (size_t i = 0; i < size; ++i) {
            const int position = static_cast<int>(32 * i) + 128 - length;  // of the word's lowest bit
            if (position >= 128 || position <= -32) continue;
            out |= position >= 0 ? u128{words[i]} << position : u128{words[i] >> -position};
        }
        return out;
    }
};

// The k of binary64 (and of binary32, within them).
constexpr int kMinK = -324;
constexpr int kMaxK = 292;

// 10^-k times the power of two that puts it in [2^127, 2^128), rounded down
// and plus one: always above the exact value, by less than 1.  Exact
// integers: 5^n for 10^n = 5^n * 2^n, and 2^1120 / 5^k rounded down, which
// still has far more than 128 bits at the largest k.
constexpr std::array<u128, kMaxK - kMinK + 1> kPowersOfTen = [] {
    std::array<u128, kMaxK - kMinK + 1> table{};
    WideNumber power;
    power.words[0] = 1;
    for (int n = 0; n <= -kMinK; ++n) {
        table[static_cast<size_t>(-n - kMinK)] = power.top128() + 1;
        power.multiplyBy5();
    }
    WideNumber quotient;
    quotient.words[35] = 1;
    quotient.size = 36;
    for (int k = 1; k <= kMaxK; ++k) {
        quotient.divideBy5();
        table[static_cast<size_t>(k - kMinK)] = quotient.top128() + 1;
    }
    return table;
}();
static_assert(kPowersOfTen[0 - kMinK] == (u128{1} << 127) + 1);
static_assert(kPowersOfTen[-1 - kMinK] == (u128{10} << 124) + 1);
static_assert(kPowersOfTen[1 - kMinK] == ((u128{0xCCCCCCCCCCCCCCCC} << 64) | 0xCCCCCCCCCCCCCCCD));

// The same for binary32 in 64 bits: the top 64 bits of the rounded-down
// 128, plus one.
constexpr int kMinK32 = -45;
constexpr int kMaxK32 = 31;
constexpr std::array<uint64_t, kMaxK32 - kMinK32 + 1> kPowersOfTen32 = [] {
    std::array<uint64_t, kMaxK32 - kMinK32 + 1> table{};
    for (int k = kMinK32; k <= kMaxK32; ++k) {
        const u128 wide = kPowersOfTen[static_cast<size_t>(k - kMinK)] - 1;
        table[static_cast<size_t>(k - kMinK32)] = static_cast<uint64_t>(wide >> 64) + 1;
    }
    return table;
}();
static_assert(std::ranges::none_of(kPowersOfTen, [](u128 g) { return g >> 127 == 0; }));
static_assert(std::ranges::none_of(kPowersOfTen32, [](uint64_t g) { return g >> 63 == 0; }));

// g * cp / 2^128, rounded down and rounded to odd: the integer below it,
// made odd when something is left over.  Rounded so, a value compares with
// every even integer as the exact value does, which is all the choices
// below ask.  g exceeds the exact power of ten by less than 1, so the
// product exceeds the exact one by less than cp < 2^64: the low 64 bits of
// the product are left out, and an exact integer comes out exact.  That the
// approximation never crosses an even integer otherwise is what the method
// rests on, shown for every binary64 with 126-bit powers; 128 bits err
// less.
struct Scaled {
    uint64_t down;
    uint64_t odd;
};

Scaled scaled(u128 g, uint64_t cp) {
    const u128 low = static_cast<u128>(static_cast<uint64_t>(g)) * cp;
    const u128 middle = static_cast<u128>(static_cast<uint64_t>(g >> 64)) * cp + (low >> 64);
    const auto down = static_cast<uint64_t>(middle >> 64);
    return {down, down | static_cast<uint64_t>(static_cast<uint64_t>(middle) != 0)};
}

// The same for binary32, g * cp / 2^64 with cp < 2^30, leaving out the low
// 32 bits: checked for every binary32.  Each half of g times cp fits in 64
// bits, which keeps the registers free that a 128-bit product takes.
Scaled scaled(uint64_t g, uint32_t cp) {
    const uint64_t middle = (g >> 32) * cp + (((g & 0xFFFFFFFF) * cp) >> 32);  // g * cp / 2^32
    const uint64_t down = middle >> 32;
    return {down, down | static_cast<uint64_t>(static_cast<uint32_t>(middle) != 0)};
}

// The power of ten that scales a value of binary exponent q by 10^-k, and h
// = 1..4, the shift of cp that makes the quotient come out as is: g is
// 2^(floorLog2Pow10(-k) - 127) (- 63 for binary32) too large.
template <typename G>
struct Scaling {
    G g;
    int h;
    int k;
};

template <typename G>
Scaling<G> scalingFor(int q, bool evenSpacing) {
    const int k = evenSpacing ? floorLog10Pow2(q) : floorLog10ThreeQuartersPow2(q);
    const int h = q + floorLog2Pow10(-k) + 1;
    if constexpr (sizeof(G) == 8) {
        return {kPowersOfTen32[static_cast<size_t>(k - kMinK32)], h, k};
    } else {
        return {kPowersOfTen[static_cast<size_t>(k - kMinK)], h, k};
    }
}

// For binary32 the scaling of each biased exponent, for even spacing: one
// load, where working it out is a chain of multiplications.
constexpr std::array<Scaling<uint64_t>, 255> kBinary32Scalings = [] {
    std::array<Scaling<uint64_t>, 255> table{};
    for (int biased = 0; biased < 255; ++biased) {
        const int q = (biased == 0 ? 1 : biased) - 127 - 23;
        const int k = floorLog10Pow2(q);
        table[static_cast<size_t>(biased)] = {kPowersOfTen32[static_cast<size_t>(k - kMinK32)],
                                              q + floorLog2Pow10(-k) + 1, k};
    }
    return table;
}();

// The shortest digits of a finite, non-zero binary value, U its bits.
// Inlined where it is used, like layOut below, even where it is used
// twice: the digits then go from one to the other in registers, and the
// two are one chain of work for the processor to overlap.
template <typename U, int MantissaBits, int Bias>
[[gnu::always_inline]] inline Decimal shortest(U bits) {
    const U fraction = bits & ((U{1} << MantissaBits) - 1);
    const auto biased = static_cast<int>((bits << 1) >> (MantissaBits + 1));
    U c = fraction;
    int q = 1 - Bias - MantissaBits;
    if (biased != 0) {
        c |= U{1} << MantissaBits;
        q = biased - Bias - MantissaBits;
    }
    // The smallest normal has subnormals below it, just as far apart.
    const bool evenSpacing = fraction != 0 || biased <= 1;
    using G = std::conditional_t<sizeof(U) == 4, uint64_t, u128>;
    Scaling<G> scaling;
    if constexpr (sizeof(U) == 4) {
        scaling = evenSpacing ? kBinary32Scalings[static_cast<size_t>(biased)] : scalingFor<G>(q, false);
    } else {
        scaling = scalingFor<G>(q, evenSpacing);
    }
    const auto [g, h, k] = scaling;

    // Four times v, its lower and upper bound, scaled by 10^-k.
    const U cb = c << 2;
    const Scaled vb = scaled(g, cb << h);
    const U vbl = static_cast<U>(scaled(g, (evenSpacing ? cb - 2 : cb - 1) << h).odd);
    const U vbr = static_cast<U>(scaled(g, (cb + 2) << h).odd);
    // A bound reads back to v only when c is even, by ties to even: 4 x
    // fits from lowest to highest.
    const U odd = c & 1;
    const U lowest = vbl + odd;
    const U highest = vbr - odd;

    // Both levels are worked out and one is taken without a branch, with
    // bitwise rather than logical operators: which one it is depends on the
    // value, and a mispredicted branch costs far more than the few
    // instructions saved.
    const auto s = static_cast<U>(vb.down >> 2);
    // The multiples of 10 around v: at most one of them fits.
    const U s10 = s / 10;
    const bool lower10 = lowest <= 40 * s10;
    const bool upper10 = 40 * s10 + 40 <= highest;
    // Otherwise at least one of s and s + 1 fits, and of both the nearer:
    // s + 1 when 4 v is above 4 s + 2, or there and s is odd, which the low
    // three bits of vb = 4 v tell: 3, 6 or 7.  s + 1 does not end in 0
    // then, or it would have fitted above: the digits are those of s10 and
    // one more.
    const bool lower = lowest <= 4 * s;
    const bool upper = 4 * s + 4 <= highest;
    const bool nearerUp = ((0xC8U >> (vb.odd & 7)) & 1) != 0;
    const bool up = upper & (!lower | nearerUp);
    const bool tens = lower10 != upper10;
    // upper10 is false unless tens.
    const auto last = static_cast<uint8_t>(s - 10 * s10 + up);
    if constexpr (sizeof(U) == 4) {
        return {0, s10 + upper10, k + tens, last, !tens};
    } else {
        auto high = static_cast<uint32_t>(s / 1000000000);
        auto low = static_cast<uint32_t>(s10 - uint64_t{high} * 100000000) + upper10;
        if (low == 100000000) [[unlikely]] {
            ++high;
            low = 0;
        }
        return {high, low, k + tens, last, !tens};
    }
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::array<uint64_t, 20> kPowersOf10 = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t p = 1;
    for (uint64_t& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// The number of decimal digits of v, 1 for 0.
int decimalLength(uint64_t v) {
    // log10(2) ~ 1233 / 4096: a first guess from the bit length, then one
    // test.  v | 1 has as many digits as v, and one for 0.
    const uint64_t w = v | 1;
    const int guess = ((64 - std::countl_zero(w)) * 1233) >> 12;
    return guess + (w >= kPowersOf10[static_cast<size_t>(guess)] ? 1 : 0);
}

// The last two digits of v at p - 2, for v below 100.
void writePair(char* p, uint32_t v) { std::memcpy(p - 2, kDigitPairs + v * 2, 2); }

// The `length` digits of v, at out; eight at a time in 32-bit arithmetic.
void writeDigits(char* out, uint64_t v, int length) {
    char* p = out + length;
    while (v >= 100000000) {
        auto low = static_cast<uint32_t>(v % 100000000);
        v /= 100000000;
        for (int i = 0; i < 4; ++i) {
            writePair(p, low % 100);
            low /= 100;
            p -= 2;
        }
    }
    auto rest = static_cast<uint32_t>(v);
    while (rest >= 100) {
        writePair(p, rest % 100);
        rest /= 100;
        p -= 2;
    }
    if (rest >= 10) {
        writePair(p, rest);
    } else {
        p[-1] = static_cast<char>('0' + rest);
    }
}

// Two digits as text, the first in the low byte.
constexpr std::array<uint16_t, 100> kPairText = [] {
    std::array<uint16_t, 100> table{};
    for (unsigned i = 0; i < 100; ++i) table[i] = static_cast<uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    return table;
}();

// The eight digits of v < 10^8 as text, leading zeros too, the first digit
// in the lowest byte.  v / 10^6 in fixed point with 64 bits after the point
// gives the first pair of digits; its fraction times 100, 10^4 and 10^6 the
// others.  All come straight from v, not each from the one before, and one
// multiplication each: this is the longest step between the value and its
// text.  The fixed point is rounded up, and the error stays far below 1/100
// of the last pair; checked for every v.
inline uint64_t eightDigitText(uint32_t v) {
    constexpr uint64_t kScale = static_cast<uint64_t>((u128{1} << 64) / 1000000) + 1;
    const u128 f0 = static_cast<u128>(v) * kScale;
    const uint64_t f1 = v * (kScale * 100);  // modulo 2^64: only the fraction counts
    const uint64_t f2 = v * (kScale * 10000);
    const auto pair = [](uint64_t fraction) {
        return uint64_t{kPairText[static_cast<uint64_t>((static_cast<u128>(fraction) * 100) >> 64)]};
    };
    const uint64_t p0 = kPairText[static_cast<uint64_t>(f0 >> 64)];
    return p0 | (pair(static_cast<uint64_t>(f0)) << 16) | (pair(f1) << 32) | (pair(f2) << 48);
}

// Byte i of `bytes` at p + i.
void storeBytes(char* p, uint64_t bytes) {
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(p, &bytes, 8);
}

void storeBytes(char* p, u128 bytes) {
    storeBytes(p, static_cast<uint64_t>(bytes));
    storeBytes(p + 8, static_cast<uint64_t>(bytes >> 64));
}

constexpr uint64_t kZeroBytes = 0x3030303030303030;  // "00000000"

enum class Layout { shorter, fixed };

// The digits times 10^exponent as to_chars lays out its shortest form:
// positional or scientific, whichever is shorter (positional on a tie), or
// always positional.  Null when the layout would be positional with zeros
// after the digits and `exactBelow` or more: there the shortest digits
// padded with zeros may not be the value's exact integer, which to_chars
// writes.
//
// The time this takes is that of its longest chain of dependent steps more
// than of its instructions, so the text is made with short chains: the
// head's digits as text, their number and trailing zeros read off it, then
// moved to the front in registers, the last digit put after them, and
// written with whole-word stores, overlapping where a point goes in.  Text
// is never read back from memory, which would wait for the stores.  The
// words written run past the end returned, but never past kMaxNumberText.
// Width is the most digits there are: 9 for binary32, 17 for binary64.
template <int Width>
[[gnu::always_inline]] inline char* layOut(char* out, bool negative, Decimal d, Layout layout, uint64_t exactBelow) {
    static_assert(Width == 9 || Width == 17);
    // The head's digits as text, its last digit in the highest byte, and
    // their number and trailing zeros: a '0' of the text is a zero byte of
    // text ^ kZeroBytes, the leading ones in its low bytes, the trailing
    // ones in its high bytes.  A head of 0 has no digits.
    using Text = std::conditional_t<Width == 17, u128, uint64_t>;
    constexpr int kHeadWidth = Width - 1;
    Text text;
    int trailingZeros;
    int headLength;
    if constexpr (Width == 17) {
        // The head has at most 16 digits, the last 8 from its low half.
        const uint64_t highText = eightDigitText(d.headHigh);
        const uint64_t lowText = eightDigitText(d.headLow);
        text = highText | (u128{lowText} << 64);
        trailingZeros = lowText != kZeroBytes ? std::countl_zero(lowText ^ kZeroBytes) / 8
                                              : 8 + std::countl_zero(highText ^ kZeroBytes) / 8;
        headLength = highText != kZeroBytes ? 16 - std::countr_zero(highText ^ kZeroBytes) / 8
                                            : 8 - std::countr_zero(lowText ^ kZeroBytes) / 8;
    } else {
        text = eightDigitText(d.headLow);
        trailingZeros = std::countl_zero(text ^ kZeroBytes) / 8;
        headLength = 8 - std::countr_zero(text ^ kZeroBytes) / 8;
    }
    // The head's digits from the first, zero bytes after them.  A head of
    // 0 (a last digit alone) keeps one '0', which the last digit covers.
    const Text digits = text >> (8 * (kHeadWidth - std::max(headLength, 1)));
    // The last digit is written on its own, at headLength from the first:
    // it is there or not from value to value, so it is always written, to
    // be covered or left past the end when there is none.
    const char lastDigit = static_cast<char>('0' + d.last);
    const int count = headLength + d.hasLast;
    const int length = count - (trailingZeros & -static_cast<int>(!d.hasLast));  // without trailing zeros
    const int scientificExponent = d.exponent + count - 1;
    const int lastExponent = scientificExponent - length + 1;  // of the last digit written

    char* p = out;
    *p = '-';
    p += negative;
    if (scientificExponent >= 0 && lastExponent < 0) {
        // ddd.ddd, the most common, and always the shorter: the digits,
        // then the point over the first after the integer, then those after
        // it again one place on.
        const int integerDigits = scientificExponent + 1;
        storeBytes(p, digits);
        p[integerDigits] = '.';
        storeBytes(p + integerDigits + 1, static_cast<Text>((digits >> 8) >> (8 * (integerDigits - 1))));
        p[headLength + 1] = lastDigit;
        return p + length + 1;
    }
    // Small values take many zeros after the point: past 19 of them they
    // are left to the general form.
    if (layout == Layout::fixed && scientificExponent < -20) return nullptr;
    bool positional = true;
    if (layout == Layout::shorter) {
        const int absExponent = scientificExponent < 0 ? -scientificExponent : scientificExponent;
        const int scientificLength = length + (length > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
        const int positionalLength =
            lastExponent >= 0 ? length + lastExponent : length + 1 - scientificExponent;  // dddd000, 0.000ddd
        positional = positionalLength <= scientificLength;
    }
    if (positional && lastExponent > 0) {
        if (scientificExponent >= 19) return nullptr;
        const uint64_t value = d.digits();
        // value * 10^exponent < exactBelow; value ends in at least
        // -exponent zeros.
        const bool exact = d.exponent >= 0
                               ? static_cast<u128>(value) * kPowersOf10[static_cast<size_t>(d.exponent)] < exactBelow
                               : value < static_cast<u128>(exactBelow) * kPowersOf10[static_cast<size_t>(-d.exponent)];
        if (!exact) return nullptr;
    }
    if (!positional) {
        // d.ddde+XX: the digits one place on, the first again before the point
        storeBytes(p + 1, digits);
        p[1 + headLength] = lastDigit;
        p[0] = headLength != 0 ? static_cast<char>(digits) : lastDigit;
        p[1] = '.';
        p += length > 1 ? length + 1 : 1;
        int e = scientificExponent;
        p[0] = 'e';
        p[1] = e < 0 ? '-' : '+';
        p += 2;
        if (e < 0) e = -e;
        if (e >= 100) {
            *p++ = static_cast<char>('0' + e / 100);
            e %= 100;
        }
        std::memcpy(p, kDigitPairs + e * 2, 2);
        return p + 2;
    }
    if (lastExponent >= 0) {
        // dddd000, fewer than 17 digits below exactBelow
        storeBytes(p, digits);
        p[headLength] = lastDigit;
        storeBytes(p + length, kZeroBytes);
        if constexpr (Width == 17) storeBytes(p + length + 8, kZeroBytes);
        return p + scientificExponent + 1;
    }
    // 0.000ddd, with at most 19 zeros after the point when positional
    // layout is asked for, at most 3 when it is the shorter
    const int zeros = -scientificExponent - 1;
    storeBytes(p, kZeroBytes ^ 0x1E00);  // "0.000000"
    if constexpr (Width == 17) {
        storeBytes(p + 8, kZeroBytes);
        storeBytes(p + 16, kZeroBytes);
    }
    p += 2 + zeros;
    storeBytes(p, digits);
    p[headLength] = lastDigit;
    return p + length;
}

// Zeros, infinities and NaNs as to_chars writes them; null for the rest.
// Told from the bits: with the sign shifted out, zero is 0 and infinities
// and NaNs are the largest exponent; minus 1, both are the top of the range.
template <typename T>
char* writeSpecial(char* out, T value) {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    constexpr U kSpecialExponent = ~U{0} << (std::numeric_limits<T>::digits);  // all exponent bits, shifted
    if (static_cast<U>((std::bit_cast<U>(value) << 1) - 1) >= kSpecialExponent - 1) {
        return std::to_chars(out, out + kMaxNumberText, value).ptr;
    }
    return nullptr;
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// std::from_chars takes no leading '+', which people and other tools write.
std::string_view withoutPlus(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

// Without a format, to_chars picks the shorter of positional and
// scientific notation: "16777215", "1e-45".
template <typename T>
char* writeShortest(char* out, T value) {
    return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

}  // namespace

// Integers up to these are exact in their type, and so are the shortest
// digits padded with zeros.
constexpr uint64_t kBinary32ExactIntegers = uint64_t{1} << 24;
constexpr uint64_t kBinary64ExactIntegers = uint64_t{1} << 53;

namespace {

// A finite, non-zero binary32 or binary64 (Width 9 or 17) written from its
// bits, or null where to_chars has to write it.
template <int Width>
char* writeFinite(char* out, std::conditional_t<Width == 9, uint32_t, uint64_t> bits, Layout layout) {
    if constexpr (Width == 9) {
        return layOut<9>(out, (bits >> 31) != 0, shortest<uint32_t, 23, 127>(bits), layout, kBinary32ExactIntegers);
    } else {
        return layOut<17>(out, (bits >> 63) != 0, shortest<uint64_t, 52, 1023>(bits), layout, kBinary64ExactIntegers);
    }
}

}  // namespace

char* writeBinary32(char* out, float value) {
    if (char* end = writeSpecial(out, value)) return end;
    if (char* end = writeFinite<9>(out, std::bit_cast<uint32_t>(value), Layout::shorter)) return end;
    return writeShortest(out, value);
}

char* writeDouble(char* out, double value) {
    if (char* end = writeSpecial(out, value)) return end;
    if (char* end = writeFinite<17>(out, std::bit_cast<uint64_t>(value), Layout::shorter)) return end;
    return writeShortest(out, value);
}

std::string doubleText(double value) {
    char text[kMaxNumberText];
    return std::string(text, writeDouble(text, value));
}

char* writeDoubleFixed(char* out, double value) {
    // Positional notation of a large double runs past any buffer; those fall
    // back to the general form, which is just as exact.
    if (!(value > -1e15 && value < 1e15)) return writeDouble(out, value);
    if (char* end = writeSpecial(out, value)) return end;
    if (char* end = writeFinite<17>(out, std::bit_cast<uint64_t>(value), Layout::fixed)) return end;
    // A tiny value's zeros may not fit either; the general form always does.
    const auto [end, error] = std::to_chars(out, out + kMaxNumberText, value, std::chars_format::fixed);
    return error == std::errc() ? end : writeDouble(out, value);
}

char* writeTenThousandths(char* out, uint64_t count) {
    // count / 10000.0 is the double nearest to the decimal count / 10^4.
    // Below 10^11 s a double's spacing is under 10^-4, so no other decimal
    // of at most four places reads back to it, and none of fewer places:
    // the decimal itself is the shortest text.
    constexpr uint64_t kExactBelow = 1000000000000000;
    if (count >= kExactBelow) return writeDoubleFixed(out, static_cast<double>(count) / 10000.0);
    const uint64_t whole = count / 10000;
    auto fraction = static_cast<uint32_t>(count % 10000);
    char* p = out;
    const int length = decimalLength(whole);
    writeDigits(p, whole, length);
    p += length;
    if (fraction == 0) return p;
    int places = 4;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    *p++ = '.';
    for (int i = places; i-- > 0;) {  // with its leading zeros
        p[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return p + places;
}

std::optional<float> readBinary32(std::string_view text) {
    text = withoutPlus(trimmed(text));
    if (text.empty()) return std::nullopt;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // from_chars leaves the value alone when it over- or underflows; strtof
    // gives the IEEE rounding (infinity, a subnormal or zero) for the same
    // text, which from_chars has already found to be a number.
    const std::string copy(text);
    errno = 0;
    return std::strtof(copy.c_str(), nullptr);
}

std::optional<double> readDouble(std::string_view text) {
    text = withoutPlus(trimmed(text));
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace quarlin_sim
