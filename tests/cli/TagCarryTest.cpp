// The tags that convert and save carry from every kind of source into MP3, M4A, AAC, FLAC and Opus outputs, --no-tags
// and
// --tag, and the tags and picture that info shows; outputs read back by ffprobe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

// Each source is made by a real tool from a two-second tone with the same fields; those with a cover hold the
// PNG picture $2.
struct Source {
    const char* name;
    const char* make;  // shell command writing the file $1
    bool cover;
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
     true},
    {"cover.flac", TONE WITH_COVER FIELDS "\"$1\"", true},
    {"cover.m4a", TONE WITH_COVER "-c:a aac " FIELDS "\"$1\"", true},
    {"vorbis.ogg", TONE "-c:a libvorbis " FIELDS "\"$1\"", false},
    {"info.wav", TONE FIELDS "\"$1\"", false},
};
const char* const kTargets[] = {"mp3", "m4a", "aac", "flac", "opus"};

std::string MakeCover(const ScratchDir& dir) {
    const std::string cover = dir.file("cover.png");
    Shell("ffmpeg -nostdin -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " + Quote(cover));
    return cover;
}

std::string MakeSource(const ScratchDir& dir, const Source& source, const std::string& cover) {
    const std::string path = dir.file(source.name);
    int status = -1;
    Shell("sh -c " + Quote(source.make) + " sh " + Quote(path) + " " + Quote(cover) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << source.name;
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

TEST(TagCarry, EverySourceKindIntoEveryTaggedTarget) {
    ScratchDir dir;
    const std::string cover = MakeCover(dir);
    for (const Source& source : kSources) {
        const std::string in = MakeSource(dir, source, cover);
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
            EXPECT_EQ(AttachedPictures(out), source.cover ? "1\n" : "");
        }
    }
}

TEST(TagCarry, NoTagsLeavesNoneAndTagSetsOrRemovesOne) {
    ScratchDir dir;
    const std::string cover = MakeCover(dir);
    const std::string in = MakeSource(dir, kSources[0], cover);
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
    const std::string in = MakeSource(dir, kSources[0], MakeCover(dir));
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
    const std::string cover = MakeCover(dir);
    const std::string in = MakeSource(dir, kSources[0], cover);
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
    const std::string in = MakeSource(dir, kSources[4], MakeCover(dir));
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
    const std::string cover = MakeCover(dir);
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        const std::string in = MakeSource(dir, source, cover);
        const auto text = Sonvey({"info", "-q", in});
        const auto json = Sonvey({"info", "-q", "--json", in});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const nlohmann::json described = nlohmann::json::parse(json.out).at(0);
        EXPECT_EQ(described.at("picture").get<bool>(), source.cover);
        EXPECT_EQ(text.out.find("tag picture: present\n") != std::string::npos, source.cover);
        ASSERT_EQ(described.at("tags").at("title"), "Title");
        for (const auto& [key, value] : described.at("tags").items())
            EXPECT_NE(text.out.find("tag " + key + ": " + value.get<std::string>() + "\n"), std::string::npos) << key;
    }
}

}  // namespace
