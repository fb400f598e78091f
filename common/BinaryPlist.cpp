/*
 * Writes and reads a binary property list ("bplist00") that holds a single dictionary whose keys
 * are strings and whose values are strings or dates. Encoding lays out the objects in a fixed
 * order: the dictionary, then every key, then every value. After them come the offset table and
 * the 32-byte trailer. Decoding runs through Reader, which starts from the trailer and checks
 * every offset, reference and length against the object area, meaning the bytes between the magic
 * and the offset table. Any malformed structure makes the whole decode return nullopt, while
 * values of kinds other than string and date are skipped.
 */
#include "common/BinaryPlist.h"

#include "common/Utf16.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vp::bplist {
namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr size_t kTrailerSize = 32;

constexpr uint8_t kInteger = 0x10, kDate = 0x33, kAsciiString = 0x50, kUtf16String = 0x60,
                  kDictionary = 0xD0;

// Writes the low `bytes` bytes, most significant first: 0x1234 with 2 gives 12 34.
void appendBigEndian(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = bytes; i-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The smallest byte count, from 1 to 8, that holds the value: 0 gives 1, 255 gives 1, 256 gives 2.
size_t bytesFor(uint64_t value) {
    size_t n = 1;
    while (n < 8 && (value >> (8 * n)) != 0)
        ++n;
    return n;
}

// A marker with a length: short lengths sit in the marker's low nibble, longer ones follow
// as an integer object.
void appendMarker(std::string& out, uint8_t kind, uint64_t length) {
    // A 3-byte ASCII string gives 0x53. A length of 20 gives 0x5F, then 0x10 (a one-byte integer)
    // and 0x14.
    if (length < 15) {
        out.push_back(static_cast<char>(kind | length));
        return;
    }
    out.push_back(static_cast<char>(kind | 0x0F));
    size_t bytes = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : length <= 0xFFFFFFFF ? 4 : 8;
    // The integer marker's low nibble is log2 of its byte count: 1, 2, 4 and 8 give 0, 1, 2 and 3.
    out.push_back(static_cast<char>(kInteger | std::countr_zero(bytes)));
    appendBigEndian(out, length, bytes);
}

void appendString(std::string& out, const std::string& text) {
    // Text that is not pure ASCII is written as big-endian UTF-16, and its length is counted in
    // UTF-16 units.
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii) {
        appendMarker(out, kAsciiString, text.size());
        out += text;
        return;
    }
    const std::u16string units = utf16::fromUtf8(text);
    appendMarker(out, kUtf16String, units.size());
    for (char16_t unit : units)
        appendBigEndian(out, unit, 2);
}

void appendDate(std::string& out, Date date) {
    out.push_back(static_cast<char>(kDate));
    // The raw IEEE double bits, big-endian, after the 0x33 marker.
    appendBigEndian(out, std::bit_cast<uint64_t>(date.secondsSinceReference), 8);
}

// Reads the list with every position checked against its size.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // The shortest accepted list is 41 bytes: magic, one object byte and the trailer. Trailer
    // bytes 6 and 7 hold the offset and reference sizes, bytes 8, 16 and 24 start the count, the
    // top object and the table offset.
    bool readTrailer() {
        if (bytes_.size() < kMagic.size() + 1 + kTrailerSize ||
            bytes_.substr(0, kMagic.size()) != kMagic)
            return false;
        const size_t t = bytes_.size() - kTrailerSize;
        offsetSize_ = uint8(t + 6);
        refSize_ = uint8(t + 7);
        objectCount_ = bigEndian(t + 8, 8);
        topObject_ = bigEndian(t + 16, 8);
        tableOffset_ = bigEndian(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return false;
        if (objectCount_ == 0 || topObject_ >= objectCount_ || tableOffset_ < kMagic.size() ||
            tableOffset_ > t)
            return false;
        // The offset table fits between its start and the trailer.
        return objectCount_ <= (t - tableOffset_) / offsetSize_;
    }

    // Where an object starts; none for a reference outside the table or an offset outside
    // the object area.
    std::optional<size_t> objectOffset(uint64_t ref) const {
        if (ref >= objectCount_)
            return std::nullopt;
        // ref is below objectCount_, and readTrailer ensured the table fits before the trailer, so
        // this read stays in bounds.
        const uint64_t offset = bigEndian(tableOffset_ + ref * offsetSize_, offsetSize_);
        if (offset < kMagic.size() || offset >= tableOffset_)
            return std::nullopt;
        return static_cast<size_t>(offset);
    }

    uint64_t topObject() const { return topObject_; }

    // The marker's kind (high nibble) and length, and where the object's contents start.
    struct Header {
        uint8_t marker;
        uint64_t length;
        size_t contents;
    };
    // Strings and dictionaries with nibble 0xF carry their length in an integer object that
    // follows the marker. Nibble 0 to 3 gives 1 to 8 bytes, and a larger nibble is rejected.
    std::optional<Header> header(size_t offset) const {
        const uint8_t marker = uint8(offset);
        uint64_t length = marker & 0x0F;
        size_t contents = offset + 1;
        const uint8_t kind = marker & 0xF0;
        const bool counted = kind == kAsciiString || kind == kUtf16String || kind == kDictionary;
        if (counted && length == 0x0F) {
            if (!inObjects(contents, 1) || (uint8(contents) & 0xF0) != kInteger)
                return std::nullopt;
            const unsigned size = 1u << (uint8(contents) & 0x0F);
            if (size > 8 || !inObjects(contents + 1, size))
                return std::nullopt;
            length = bigEndian(contents + 1, size);
            contents += 1 + size;
        }
        return Header{marker, length, contents};
    }

    std::optional<std::string> string(uint64_t ref) const {
        auto offset = objectOffset(ref);
        if (!offset)
            return std::nullopt;
        auto h = header(*offset);
        if (!h)
            return std::nullopt;
        if ((h->marker & 0xF0) == kAsciiString) {
            if (!inObjects(h->contents, h->length))
                return std::nullopt;
            // Bytes above 0x7F are taken as Latin-1, the usual reading of this kind.
            std::u16string units;
            for (size_t i = 0; i < h->length; ++i)
                units.push_back(uint8(h->contents + i));
            return utf16::toUtf8(units);
        }
        if ((h->marker & 0xF0) == kUtf16String) {
            // Bounding the length by half the object area keeps `length * 2` from overflowing.
            if (h->length > tableOffset_ / 2 || !inObjects(h->contents, h->length * 2))
                return std::nullopt;
            std::u16string units;
            units.reserve(h->length);
            for (size_t i = 0; i < h->length; ++i)
                units.push_back(static_cast<char16_t>(bigEndian(h->contents + 2 * i, 2)));
            return utf16::toUtf8(units);
        }
        return std::nullopt;
    }

    std::optional<Date> date(uint64_t ref) const {
        auto offset = objectOffset(ref);
        // Only the exact date marker is accepted. NaN and infinite values are rejected below.
        if (!offset || uint8(*offset) != kDate || !inObjects(*offset + 1, 8))
            return std::nullopt;
        const double seconds = std::bit_cast<double>(bigEndian(*offset + 1, 8));
        if (!std::isfinite(seconds))
            return std::nullopt;
        return Date{seconds};
    }

    // A reference stored at a position, refSize bytes wide.
    std::optional<uint64_t> reference(size_t position) const {
        if (!inObjects(position, refSize_))
            return std::nullopt;
        return bigEndian(position, refSize_);
    }

    unsigned refSize() const { return refSize_; }
    // Written as a subtraction, so position + length cannot overflow.
    bool inObjects(size_t position, uint64_t length) const {
        return position <= tableOffset_ && length <= tableOffset_ - position;
    }

private:
    uint8_t uint8(size_t position) const { return static_cast<uint8_t>(bytes_[position]); }
    uint64_t bigEndian(size_t position, size_t size) const {
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i)
            value = (value << 8) | uint8(position + i);
        return value;
    }

    std::string_view bytes_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    uint64_t objectCount_ = 0, topObject_ = 0, tableOffset_ = 0;
};

} // namespace

std::string encodeDictionary(const std::vector<std::pair<std::string, Value>>& entries) {
    // Objects: the dictionary, then its keys, then its values.
    const uint64_t count = 1 + 2 * entries.size();
    // The dictionary refers to objects 1 to 2n. With 200 entries there are 401 objects, and the
    // highest reference, 400, needs 2 bytes.
    const size_t refSize = bytesFor(count - 1);
    std::vector<uint64_t> offsets;
    offsets.reserve(count);

    std::string out(kMagic);
    offsets.push_back(out.size());
    appendMarker(out, kDictionary, entries.size());
    // Keys take references 1..n and values n+1..2n, matching the order the objects are written
    // below. Duplicate keys are written as given.
    for (uint64_t i = 0; i < 2 * entries.size(); ++i)
        appendBigEndian(out, 1 + i, refSize);
    for (const auto& [key, value] : entries) {
        offsets.push_back(out.size());
        appendString(out, key);
    }
    for (const auto& [key, value] : entries) {
        offsets.push_back(out.size());
        if (const auto* text = std::get_if<std::string>(&value))
            appendString(out, *text);
        else
            appendDate(out, std::get<Date>(value));
    }

    const uint64_t tableOffset = out.size();
    // Every object offset is below the table offset, so this width holds all of them.
    const size_t offsetSize = bytesFor(tableOffset);
    for (uint64_t offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    out.append(6, '\0'); // unused and sort version
    out.push_back(static_cast<char>(offsetSize));
    out.push_back(static_cast<char>(refSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, 0, 8); // the top object: the dictionary
    appendBigEndian(out, tableOffset, 8);
    return out;
}

std::optional<std::map<std::string, Value>> decodeDictionary(std::string_view bytes) {
    Reader reader(bytes);
    if (!reader.readTrailer())
        return std::nullopt;
    auto offset = reader.objectOffset(reader.topObject());
    if (!offset)
        return std::nullopt;
    auto top = reader.header(*offset);
    if (!top || (top->marker & 0xF0) != kDictionary)
        return std::nullopt;
    // Key references, then value references.
    if (top->length > std::numeric_limits<uint64_t>::max() / (2 * reader.refSize()) ||
        !reader.inObjects(top->contents, 2 * top->length * reader.refSize()))
        return std::nullopt;
    std::map<std::string, Value> values;
    for (uint64_t i = 0; i < top->length; ++i) {
        auto keyRef = reader.reference(top->contents + i * reader.refSize());
        auto valueRef = reader.reference(top->contents + (top->length + i) * reader.refSize());
        if (!keyRef || !valueRef)
            return std::nullopt;
        // A reference that does not resolve to a string key fails the whole decode.
        auto key = reader.string(*keyRef);
        if (!key)
            return std::nullopt;
        // Values that are neither strings nor dates are dropped. For duplicate keys, emplace keeps
        // the first value.
        if (auto text = reader.string(*valueRef))
            values.emplace(std::move(*key), std::move(*text));
        else if (auto date = reader.date(*valueRef))
            values.emplace(std::move(*key), *date);
    }
    return values;
}

} // namespace vp::bplist
