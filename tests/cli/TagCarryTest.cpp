// The tags that convert and save carry from every kind of source into MP3, M4A, AAC, FLAC and Opus outputs, --no-tags
// and
// --tag, and the tags and picture that info shows; outputs read back by ffprobe.
#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/flacpicture.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

// Each source is made by a real tool from a two-second tone with the same fields. Where the tool writes a
// cover it writes the picture $2; the cover kinds no tool here writes (an ASF WM/Picture, an Ogg
// METADATA_BLOCK_PICTURE, an APE "Cover Art (Front)" item) are added to the tool's file with TagLib.
enum class Cover { None, ByTool, WmPicture, XiphPicture, ApeItem };

struct Source {
    const char* name;
    const char* make;  // shell command writing the file $1
    Cover cover;
    const char* picture;  // the cover's file, "cover.png" or "cover.jpg"
};

#define TONE "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
#define FIELDS                                                                                                   \
    "-metadata title=Title -metadata artist=Artist -metadata album=Album -metadata date=2001 -metadata track=3 " \
    "-metadata genre=Rock -metadata comment=Remark "
#define WITH_COVER "-i \"$2\" -map 0 -map 1 -c:v copy -disposition:v attached_pic "

const Source kSources[] = {
    {"lame.mp3",
     TONE "-f wav - | lame --quiet --tt Title --ta Artist --tl Album --ty 2001 --tn 3 --tg Rock --tc Remark "
          "--ti \"$2\" - \"$1\"",
     Cover::ByTool, "cover.png"},
    {"cover.flac", TONE WITH_COVER FIELDS "\"$1\"", Cover::ByTool, "cover.png"},
    {"cover.m4a", TONE WITH_COVER "-c:a aac " FIELDS "\"$1\"", Cover::ByTool, "cover.jpg"},
    {"vorbis.ogg", TONE "-c:a libvorbis " FIELDS "\"$1\"", Cover::None, ""},
    {"info.wav", TONE FIELDS "\"$1\"", Cover::None, ""},
    {"tagged.wma", TONE "-c:a wmav2 " FIELDS "\"$1\"", Cover::WmPicture, "cover.jpg"},
    {"picture.ogg", TONE "-c:a libvorbis " FIELDS "\"$1\"", Cover::XiphPicture, "cover.png"},
    // lame writes no tag without tag options; the APE tag with the fields and the cover is TagLib's.
    {"ape.mp3", TONE "-f wav - | lame --quiet - \"$1\"", Cover::ApeItem, "cover.jpg"},
};
const char* const kTargets[] = {"mp3", "m4a", "aac", "flac", "opus"};

// cover.png and cover.jpg, a red square each.
void MakeCovers(const ScratchDir& dir) {
    for (const char* name : {"cover.png", "cover.jpg"})
        Shell("ffmpeg -nostdin -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " + Quote(dir.file(name)));
}

TagLib::ByteVector Bytes(const std::vector<std::uint8_t>& bytes) {
    return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

const char* MimeOf(const std::string& picture) { return picture == "cover.png" ? "image/png" : "image/jpeg"; }

// Adds the cover of the kinds no tool writes, with TagLib; true when it was saved.
bool AddCover(const std::string& path, const Source& source, const std::vector<std::uint8_t>& picture) {
    switch (source.cover) {
    case Cover::WmPicture: {
        TagLib::ASF::File file(path.c_str(), false);
        TagLib::ASF::Picture cover;
        cover.setMimeType(MimeOf(source.picture));
        cover.setType(TagLib::ASF::Picture::FrontCover);
        cover.setPicture(Bytes(picture));
        file.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(cover));
        return file.save();
    }
    case Cover::XiphPicture: {
        TagLib::Ogg::Vorbis::File file(path.c_str(), false);
        auto* cover = new TagLib::FLAC::Picture;
        cover->setMimeType(MimeOf(source.picture));
        cover->setType(TagLib::FLAC::Picture::FrontCover);
        cover->setData(Bytes(picture));
        file.tag()->addPicture(cover);
        return file.save();
    }
    case Cover::ApeItem: {
        TagLib::MPEG::File file(path.c_str(), false);
        TagLib::APE::Tag* tag = file.APETag(true);
        TagLib::PropertyMap fields;
        for (const auto& [key, value] : {std::pair{"TITLE", "Title"},
                                         {"ARTIST", "Artist"},
                                         {"ALBUM", "Album"},
                                         {"DATE", "2001"},
                                         {"TRACKNUMBER", "3"},
                                         {"GENRE", "Rock"},
                                         {"COMMENT", "Remark"}})
            fields.insert(key, TagLib::String(value));
        tag->setProperties(fields);
        TagLib::ByteVector item("cover.jpg");
        item.append('\0');
        item.append(Bytes(picture));
        tag->setData("Cover Art (Front)", item);
        return file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone);
    }
    default: return true;
    }
}

std::string MakeSource(const ScratchDir& dir, const Source& source) {
    const std::string path = dir.file(source.name);
    const std::string cover = dir.file(*source.picture ? source.picture : "cover.png");
    int status = -1;
    Shell("sh -c " + Quote(source.make) + " sh " + Quote(path) + " " + Quote(cover) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << source.name;
    EXPECT_TRUE(AddCover(path, source, testsupport::ReadBytes(cover))) << source.name;
    return path;
}

// The container's tags as ffprobe reads them (an Ogg file's are its stream's), one "key=value" a line, keys in
// lower case.
std::string FormatTags(const std::string& path) {
    const bool ogg = path.size() > 5 && path.compare(path.size() - 5, 5, ".opus") == 0;
    std::string out =
        Shell("ffprobe -v error " +
              std::string(ogg ? "-select_streams a:0 -show_entries stream_tags" : "-show_entries format_tags") +
              " -of default=nw=1:nk=0 " + Quote(path));
    for (std::size_t i = 0, line = 0; i < out.size(); ++i) {
        if (out[i] == '\n') line = i + 1;
        if (i >= line && out.find('=', line) > i) out[i] = static_cast<char>(std::tolower(out[i]));
    }
    return out;
}

// The attached picture streams of the file: "1" a line for each.
std::string AttachedPictures(const std::string& path) {
    return Shell("ffprobe -v error -select_streams v -show_entries stream_disposition=attached_pic -of csv=p=0 " +
                 Quote(path));
}

// The attached picture of the file as ffmpeg takes it out: its codec (which ffmpeg chooses by the MIME type
// of an APIC frame and by the kind of a covr item) and its bytes.
struct Extracted {
    std::string codec;
    std::vector<std::uint8_t> bytes;
};

Extracted ExtractPicture(const ScratchDir& dir, const std::string& path) {
    const std::string picture = dir.file("extracted.bin");
    Shell("ffmpeg -nostdin -v error -y -i " + Quote(path) + " -map 0:v -c copy -f rawvideo " + Quote(picture));
    return {Shell("ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 " + Quote(path)),
            testsupport::ReadBytes(picture)};
}

TEST(TagCarry, EverySourceKindIntoEveryTaggedTarget) {
    ScratchDir dir;
    MakeCovers(dir);
    for (const Source& source : kSources) {
        const std::string in = MakeSource(dir, source);
        for (const char* target : kTargets) {
            const std::string out = dir.file(std::string(source.name) + "." + target);
            const auto run = Sonvey({"convert", "-q", in, out});
            ASSERT_EQ(run.exitCode, 0) << source.name << " -> " << target << ": " << run.err;
            const std::string tags = FormatTags(out);
            SCOPED_TRACE(std::string(source.name) + " -> " + target + ":\n" + tags);
            for (const char* field : {"tag:title=Title\n", "tag:artist=Artist\n", "tag:album=Album\n",
                                      "tag:genre=Rock\n", "tag:comment=Remark\n"})
                EXPECT_NE(tags.find(field), std::string::npos) << field;
            EXPECT_NE(tags.find("tag:date=2001"), std::string::npos);
            EXPECT_NE(tags.find("tag:track=3"), std::string::npos);
            EXPECT_EQ(AttachedPictures(out), source.cover != Cover::None ? "1\n" : "");
            if (source.cover == Cover::None) continue;
            const Extracted picture = ExtractPicture(dir, out);
            EXPECT_EQ(picture.codec, std::string(source.picture) == "cover.png" ? "png\n" : "mjpeg\n");
            EXPECT_EQ(picture.bytes, testsupport::ReadBytes(dir.file(source.picture)));
        }
    }
}

TEST(TagCarry, NoTagsLeavesNoneAndTagSetsOrRemovesOne) {
    ScratchDir dir;
    MakeCovers(dir);
    const std::string in = MakeSource(dir, kSources[0]);
    for (const char* target : kTargets) {
        SCOPED_TRACE(target);
        const std::string bare = dir.file(std::string("bare.") + target);
        ASSERT_EQ(Sonvey({"convert", "-q", "--no-tags", in, bare}).exitCode, 0);
        EXPECT_EQ(FormatTags(bare).find("tag:title="), std::string::npos) << FormatTags(bare);
        EXPECT_EQ(FormatTags(bare).find("tag:artist="), std::string::npos);
        EXPECT_EQ(AttachedPictures(bare), "");

        const std::string set = dir.file(std::string("set.") + target);
        ASSERT_EQ(
            Sonvey({"convert", "-q", "--tag", "artist=Someone Else", "--tag", "album=", "--tag", "year=1999", in, set})
                .exitCode,
            0);
        const std::string tags = FormatTags(set);
        EXPECT_NE(tags.find("tag:artist=Someone Else\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("tag:title=Title\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("tag:date=1999"), std::string::npos) << tags;
        EXPECT_EQ(tags.find("tag:album="), std::string::npos) << tags;
        EXPECT_EQ(AttachedPictures(set), "1\n");
    }
}

// A FLAC output holds the fields as Vorbis comments and the cover as a PICTURE block of the front-cover type,
// as metaflac lists them.
TEST(TagCarry, FlacOutputHoldsVorbisCommentsAndAFrontCover) {
    ScratchDir dir;
    MakeCovers(dir);
    const std::string in = MakeSource(dir, kSources[0]);
    const std::string out = dir.file("tagged.flac");
    ASSERT_EQ(Sonvey({"save", "-q", in, out, "--tag", "album=Other"}).exitCode, 0);
    const std::string comments = Shell("metaflac --export-tags-to=- " + Quote(out));
    for (const char* field : {"TITLE=Title\n", "ARTIST=Artist\n", "ALBUM=Other\n", "DATE=2001\n", "GENRE=Rock\n"})
        EXPECT_NE(comments.find(field), std::string::npos) << field << comments;
    const std::string picture = Shell("metaflac --list --block-type=PICTURE " + Quote(out));
    EXPECT_NE(picture.find("type: 3 (Cover (front))"), std::string::npos) << picture;
    EXPECT_NE(picture.find("MIME type: image/png"), std::string::npos) << picture;
    EXPECT_EQ(Shell("flac -s -t " + Quote(out) + " && echo ok"), "ok\n");
}

// A ringtone cut of an MP3 file into M4A goes through save's steps, which carry the tags as convert does.
TEST(TagCarry, CutAndSaveCarryTheTags) {
    ScratchDir dir;
    MakeCovers(dir);
    const std::string in = MakeSource(dir, kSources[0]);
    const std::string cut = dir.file("ring.m4a");
    ASSERT_EQ(Sonvey({"convert", "-q", in, cut, "--from", "0.5", "--to", "1.5"}).exitCode, 0);
    EXPECT_NE(FormatTags(cut).find("tag:title=Title\n"), std::string::npos) << FormatTags(cut);
    EXPECT_EQ(AttachedPictures(cut), "1\n");
    const std::string saved = dir.file("saved.mp3");
    ASSERT_EQ(Sonvey({"save", "-q", dir.file("lame.mp3"), saved, "--tag", "title=Other"}).exitCode, 0);
    EXPECT_NE(FormatTags(saved).find("tag:title=Other\n"), std::string::npos) << FormatTags(saved);
    EXPECT_NE(FormatTags(saved).find("tag:artist=Artist\n"), std::string::npos);
}

TEST(TagCarry, TagOnAnOutputWithoutTagsIsRefused) {
    ScratchDir dir;
    MakeCovers(dir);
    const std::string in = MakeSource(dir, kSources[4]);
    const auto refused = Sonvey({"convert", in, dir.file("out.amr"), "--tag", "title=X"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("--tag applies to MP3, M4A, AAC, FLAC and Opus output"), std::string::npos)
        << refused.err;
    const auto malformed = Sonvey({"convert", in, dir.file("out.mp3"), "--tag", "title"});
    EXPECT_EQ(malformed.exitCode, 2);
    EXPECT_NE(malformed.err.find("--tag takes KEY=VALUE"), std::string::npos) << malformed.err;
}

// info and info --json show the same tags, and whether the file holds a picture, for every kind of source.
TEST(TagCarry, InfoShowsTheTagsAndThePicture) {
    ScratchDir dir;
    MakeCovers(dir);
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        const std::string in = MakeSource(dir, source);
        const auto text = Sonvey({"info", "-q", in});
        const auto json = Sonvey({"info", "-q", "--json", in});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const nlohmann::json described = nlohmann::json::parse(json.out).at(0);
        EXPECT_EQ(described.at("picture").get<bool>(), source.cover != Cover::None);
        EXPECT_EQ(text.out.find("tag picture: present\n") != std::string::npos, source.cover != Cover::None);
        ASSERT_EQ(described.at("tags").at("title"), "Title");
        for (const auto& [key, value] : described.at("tags").items())
            EXPECT_NE(text.out.find("tag " + key + ": " + value.get<std::string>() + "\n"), std::string::npos) << key;
    }
}

}  // namespace
