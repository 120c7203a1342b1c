#include "mediadb/store_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

void Require(bool holds, const std::string& where, const char* rule)
{
    if (!holds)
        throw std::runtime_error{where + ": " + rule};
}

std::string Content(const std::string& path)
{
    std::ifstream in{path, std::ios::binary | std::ios::ate};
    Require(in.good(), path, "missing");
    std::string content(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0).read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

uint32_t Number(const std::string& bytes, size_t offset, size_t size = 4)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = value << 8 | static_cast<uint8_t>(bytes.at(offset + i));
    return value;
}

std::string Signed(const std::string& path, uint32_t magic)
{
    const std::string bytes = Content(path);
    Require(Number(bytes, 0) == magic && Number(bytes, 4) == 2, path, "magic and version");
    return bytes;
}

template <typename... Values>
std::string Print(const char* format, Values... values)
{
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string PathOfKey(const std::string& name, const std::string& key)
{
    const unsigned kind = Number(key, 0, 1), segment = Number(key, 1, 2), year = Number(key, 3, 2),
                   month = Number(key, 5, 1), day = Number(key, 6, 1), counter = Number(key, 7, 2);
    if (kind > 15)
        return key.c_str();
    const std::string digits = Print("%04x%04u%02u%02u%02x%03x", segment, year, month, day, counter, Number(key, 9, 2));
    if (kind < 15)
        return name.substr(0, 7) + "z" + digits;
    return Print("%04x/%04u%02u/%02u%02x/", segment, year, month, day, counter) + name.substr(0, 7) + digits;
}

// Gives the frames' times by their offsets.
std::map<uint32_t, uint32_t> ReadMedia(StoredRecord& record, const std::string& entry)
{
    const std::string path = record.stem + ".hgd", media = Content(path);
    const size_t n = Number(media, 16, 1), end = 25 + n + Number(media, 17 + n) - 4;
    Require(media.size() == Number(entry, 36), path, "the entry gives the length");
    Require(Number(media, 0) == 13 + n && media.substr(4, 4) == "dbhd" && media.substr(21 + n, 4) == "data", path,
            "boxes");
    Require(end <= media.size(), path, "the data box lies in the file");
    std::map<uint32_t, uint32_t> times;
    size_t offset = 25 + n;
    for (; offset < end; offset += record.frames.back().size()) {
        times[static_cast<uint32_t>(offset)] = Number(media, offset + 13);
        record.frames.push_back(media.substr(offset, Number(media, offset) + 4));
    }
    Require(offset == end && !times.empty(), path, "whole frames");
    return times;
}

// With `times`, every offset must be the start of a frame of the time that goes with it.
std::map<unsigned, std::vector<StoredEvent>> ReadTables(const std::string& path,
                                                        const std::map<uint32_t, uint32_t>* times)
{
    const std::string index = Signed(path, 0xFFFF10FF);
    std::map<unsigned, std::vector<StoredEvent>> read;
    const size_t tables = Number(index, 8, 1);
    size_t start = 9 + 8 * tables;
    for (size_t t = 0; t < tables; ++t) {
        const uint32_t magic = Number(index, 9 + 8 * t), count = Number(index, start + 4);
        Require(Number(index, 13 + 8 * t) == start && Number(index, start) == magic && count > 0, path, "directory");
        const bool seek = (magic & 0xFF) < 0x10;
        const size_t values = start + 8 + 4 * count, size = seek ? 4 : 10;
        for (size_t i = 0; i < count; ++i) {
            const size_t value = values + i * size;
            const StoredEvent event{Number(index, start + 8 + 4 * i), seek ? 0 : Number(index, value, 2),
                                    Number(index, seek ? value : value + 2)};
            const uint32_t time = seek ? event.time : Number(index, value + 6);
            Require(!times || event.offset == 0xFFFFFFFF ||
                        (times->contains(event.offset) && times->at(event.offset) == time),
                    path, "every offset is the start of a frame of that time");
            read[magic & 0xFF].push_back(event);
        }
        start = values + count * size;
    }
    Require(start == index.size(), path, "length");
    return read;
}

void ReadSegment(const std::string& folder, const std::string& name, const std::string& segment,
                 StoredLocation& location)
{
    uint32_t number = Number(segment, 2), span[2][2] = {};
    for (uint32_t files = Number(segment, 6); files > 0; --files) {
        const std::string path = folder + name + Print("%04x%04x.dss", Number(segment, 0, 2), number);
        const std::string index = Signed(path, 0xFFFF02FF);
        const size_t count = Number(index, 8, 2);
        Require(count > 0 && index.size() == 18 + 56 * count, path, "length");
        location.committedBytes += index.size();
        number = Number(index, 10);
        for (size_t i = 0; i < count; ++i) {
            const std::string entry = index.substr(18 + 56 * i, 56);
            StoredRecord record{folder + PathOfKey(name, entry.substr(20, 16)),
                                Number(segment, 0, 2),
                                (entry[0] & 0x80) != 0,
                                {},
                                (entry[0] & 0x40) != 0,
                                (entry[0] & 0x20) != 0,
                                {}};
            const auto times = ReadMedia(record, entry);
            record.tables = ReadTables(record.stem + ".des", &times);
            for (size_t kind = 0; kind < 2; ++kind) {
                if (!(entry[0] & 0x40 >> kind))
                    continue;
                const uint32_t first = Number(entry, 40 + 8 * kind);
                Require(times.contains(first) && times.at(first) == Number(entry, 4 + 8 * kind) &&
                            times.contains(Number(entry, 44 + 8 * kind)),
                        record.stem, "the entry's offsets");
                span[kind][0] = span[kind][0] ? span[kind][0] : Number(entry, 4 + 8 * kind);
                span[kind][1] = Number(entry, 8 + 8 * kind);
            }
            for (const char* extension : {".hgd", ".des", ".dia", ".bmk"})
                location.committedBytes +=
                    fs::exists(record.stem + extension) ? fs::file_size(record.stem + extension) : 0;
            location.records.push_back(std::move(record));
        }
    }
    for (size_t i = 0; i < 4; ++i)
        Require(Number(segment, 10 + 4 * i) == span[i / 2][i % 2], folder, "the segment's times");
}

void CheckNothingIsLeft(const std::string& folder, const std::string& name, const StoredLocation& location)
{
    std::set<std::string> stems;
    for (const StoredRecord& record : location.records)
        Require(stems.insert(record.stem).second, record.stem, "listed once");
    for (auto walk = fs::recursive_directory_iterator{folder}; walk != fs::end(walk); ++walk) {
        const fs::path path = walk->path();
        const std::string file = path.filename().string(), extension = path.extension().string();
        if (file == "kept" || file.starts_with("foreign"))
            walk.disable_recursion_pending();
        else if ((extension == ".hgd" || extension == ".des") && file != "_bkpdskdss.hgd")
            Require(stems.contains(fs::path{path}.replace_extension().generic_string()), path.string(), "not listed");
    }
    if (const std::string path = folder + name + "_sz.dsk"; fs::exists(path)) {
        const std::string size = Content(path);
        Require(size.size() == 237 && size.find_first_not_of('\0', 34) == std::string::npos, path,
                "journals are clear");
    }
}

} // namespace

std::vector<std::string> StoredLocation::Frames() const
{
    std::vector<std::string> frames;
    for (const StoredRecord& record : records)
        frames.insert(frames.end(), record.frames.begin(), record.frames.end());
    return frames;
}

StoredLocation ReadLocation(const std::string& root, const std::string& name)
{
    const std::string list = Signed(root + "/rkdp.dbs", 0xFFFF00FF);
    size_t offset = 10, mentions = 0;
    for (size_t n = Number(list, 8, 2); n > 0; --n, offset += 1 + Number(list, offset, 1))
        mentions += list.substr(offset + 1, Number(list, offset, 1)) == name;
    Require(offset == list.size() && mentions == 1, root, "lists the location once");

    const std::string folder = root + "/" + name + "/", segments = Signed(folder + name + ".dsk", 0xFFFF01FF);
    Require(segments.size() == 10 + 26 * Number(segments, 8, 2), folder, "length of the location file");
    StoredLocation location{{}, segments.size()};
    for (size_t start = 10; start < segments.size(); start += 26)
        ReadSegment(folder, name, segments.substr(start, 26), location);
    CheckNothingIsLeft(folder, name, location);
    return location;
}

size_t ReadEveryTrackIndex(const std::string& folder)
{
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator{folder}) {
        if (entry.path().extension() == ".des") {
            ReadTables(entry.path().string(), nullptr);
            ++files;
        }
    }
    return files;
}

std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator{folder}) {
        const std::string path = entry.path().generic_string();
        files[path] = entry.is_regular_file() && !path.ends_with("_bkpdskdss.hgd") ? Content(path) : "";
    }
    return files;
}

} // namespace korvane::test
