#include "cli/media/CarriedTags.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "cli/media/TagStream.h"

namespace cli {

namespace {

// The fields a conversion carries, by TagLib's property names.
constexpr std::array<const char*, 10> kCarriedKeys = {"TITLE",       "ARTIST",     "ALBUM", "ALBUMARTIST", "DATE",
                                                      "TRACKNUMBER", "DISCNUMBER", "GENRE", "COMMENT",     "LYRICS"};

// The first of `pictures` whose kind `isFront` says is the front cover, else the first.
template <typename Picture, typename IsFront, typename Make>
std::optional<CarriedPicture> Choose(const std::vector<Picture>& pictures, IsFront isFront, Make make) {
    for (const Picture& p : pictures)
        if (isFront(p)) return make(p);
    if (!pictures.empty()) return make(pictures.front());
    return std::nullopt;
}

std::optional<CarriedPicture> FromId3v2(TagLib::ID3v2::Tag* tag) {
    if (!tag) return std::nullopt;
    std::vector<const TagLib::ID3v2::AttachedPictureFrame*> frames;
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)) frames.push_back(apic);
    return Choose(
        frames, [](const auto* f) { return f->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover; },
        [](const auto* f) {
            return CarriedPicture{f->picture(), f->mimeType()};
        });
}

std::optional<CarriedPicture> FromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list) {
    const std::vector<const TagLib::FLAC::Picture*> pictures(list.begin(), list.end());
    return Choose(
        pictures, [](const auto* p) { return p->type() == TagLib::FLAC::Picture::FrontCover; },
        [](const auto* p) {
            return CarriedPicture{p->data(), p->mimeType()};
        });
}

std::optional<CarriedPicture> FromMp4(TagLib::MP4::Tag* tag) {
    if (!tag || !tag->contains("covr")) return std::nullopt;
    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty()) return std::nullopt;
    const TagLib::MP4::CoverArt& cover = covers.front();
    const char* mime = cover.format() == TagLib::MP4::CoverArt::PNG   ? "image/png"
                       : cover.format() == TagLib::MP4::CoverArt::BMP ? "image/bmp"
                       : cover.format() == TagLib::MP4::CoverArt::GIF ? "image/gif"
                                                                      : "image/jpeg";
    return CarriedPicture{cover.data(), mime};
}

std::optional<CarriedPicture> FromAsf(TagLib::ASF::Tag* tag) {
    if (!tag || !tag->contains("WM/Picture")) return std::nullopt;
    std::vector<TagLib::ASF::Picture> pictures;
    for (const TagLib::ASF::Attribute& a : tag->attribute("WM/Picture"))
        if (const TagLib::ASF::Picture p = a.toPicture(); p.isValid()) pictures.push_back(p);
    return Choose(
        pictures, [](const auto& p) { return p.type() == TagLib::ASF::Picture::FrontCover; },
        [](const auto& p) {
            return CarriedPicture{p.picture(), p.mimeType()};
        });
}

// An APE tag's cover is a binary item: a file name, a zero byte, the picture.
std::optional<CarriedPicture> FromApe(TagLib::APE::Tag* tag) {
    if (!tag || !tag->itemListMap().contains("COVER ART (FRONT)")) return std::nullopt;
    const TagLib::ByteVector value = tag->itemListMap()["COVER ART (FRONT)"].binaryData();
    const int end = value.find('\0');
    if (end < 0) return std::nullopt;
    const TagLib::ByteVector data = value.mid(static_cast<unsigned>(end) + 1);
    const bool png = data.startsWith("\x89PNG");
    return CarriedPicture{data, png ? "image/png" : "image/jpeg"};
}

std::optional<CarriedPicture> ReadPicture(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (auto found = FromId3v2(mpeg->ID3v2Tag())) return found;
        return FromApe(mpeg->APETag());
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (auto found = FromFlacPictures(flac->pictureList())) return found;
        return flac->xiphComment() ? FromFlacPictures(flac->xiphComment()->pictureList()) : std::nullopt;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) return FromMp4(mp4->tag());
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) return FromAsf(asf->tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return FromId3v2(wav->ID3v2Tag());
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) return FromApe(ape->APETag());
    // The Ogg kinds (Vorbis, Opus, Speex, FLAC in Ogg) keep their pictures in the Xiph comment.
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) return FromFlacPictures(xiph->pictureList());
    return std::nullopt;
}

// The ID3v2 frame of a carried picture, as a front cover.
TagLib::ID3v2::AttachedPictureFrame* PictureFrame(const CarriedPicture& picture) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType(picture.mime);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(picture.data);
    return frame;
}

bool Empty(const CarriedTags& tags) { return tags.text.isEmpty() && !tags.picture; }

// `base` with the fields of `text` set over it (a field with no values removed).
TagLib::PropertyMap Merged(TagLib::PropertyMap base, const TagLib::PropertyMap& text) {
    for (const auto& [key, values] : text) {
        if (values.isEmpty())
            base.erase(key);
        else
            base.replace(key, values);
    }
    return base;
}

std::string WriteMp3(const std::string& path, const CarriedTags& tags, ExistingTags existing) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return "TagLib does not read it as MPEG audio";
    // The encoder's Xing/Info frame stays; only tags go.
    if (existing == ExistingTags::Drop && !file.strip(TagLib::MPEG::File::AllTags))
        return "TagLib cannot remove its tags";
    if (Empty(tags)) return {};
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setProperties(Merged(tag->properties(), tags.text));
    if (tags.picture && tag->frameList("APIC").isEmpty()) tag->addFrame(PictureFrame(*tags.picture));
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3))
        return "TagLib cannot write its ID3v2 tag";
    return {};
}

std::string WriteM4a(const std::string& path, const CarriedTags& tags, ExistingTags existing) {
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag()) return "TagLib does not read it as an MP4 file";
    TagLib::MP4::Tag* tag = file.tag();
    if (existing == ExistingTags::Drop) {
        std::vector<TagLib::String> keys;
        for (const auto& item : tag->itemMap()) keys.push_back(item.first);
        for (const TagLib::String& key : keys) tag->removeItem(key);
    }
    tag->setProperties(Merged(tag->properties(), tags.text));
    if (tags.picture && !tag->contains("covr")) {
        const auto format = tags.picture->mime == "image/png"   ? TagLib::MP4::CoverArt::PNG
                            : tags.picture->mime == "image/bmp" ? TagLib::MP4::CoverArt::BMP
                            : tags.picture->mime == "image/gif" ? TagLib::MP4::CoverArt::GIF
                                                                : TagLib::MP4::CoverArt::JPEG;
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(format, tags.picture->data));
        tag->setItem("covr", covers);
    }
    if (!file.save()) return "TagLib cannot write its ilst";
    return {};
}

// The carried cover as a FLAC picture block of the front-cover type, which FLAC files and Xiph comments hold;
// the file or comment it is added to owns it.
TagLib::FLAC::Picture* FrontCoverBlock(const CarriedPicture& cover) {
    auto* picture = new TagLib::FLAC::Picture();
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(cover.mime);
    picture->setData(cover.data);
    return picture;
}

// A FLAC file holds its tags as Vorbis comments, its cover as a PICTURE block of the front-cover type.
std::string WriteFlac(const std::string& path, const CarriedTags& tags, ExistingTags existing) {
    // The library's encoder writes no tags, so an output with none to write is left as it is.
    if (Empty(tags) && existing == ExistingTags::Keep) return {};
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid()) return "TagLib does not read it as a FLAC file";
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    if (existing == ExistingTags::Drop) {
        comment->removeAllFields();
        file.removePictures();
    }
    comment->setProperties(Merged(comment->properties(), tags.text));
    if (tags.picture && file.pictureList().isEmpty()) {
        file.addPicture(FrontCoverBlock(*tags.picture));
    }
    if (!file.save()) return "TagLib cannot write its Vorbis comments";
    return {};
}

// An Opus file's tags are its OpusTags packet, a Xiph comment; the picture goes in as a FLAC picture block.
std::string WriteOpus(const std::string& path, const CarriedTags& tags, ExistingTags existing) {
    TagLib::Ogg::Opus::File file(path.c_str(), false);
    if (!file.isValid() || !file.tag()) return "TagLib does not read it as an Ogg Opus file";
    TagLib::Ogg::XiphComment* tag = file.tag();
    if (existing == ExistingTags::Drop) {
        tag->setProperties({});
        tag->removeAllPictures();
    }
    if (Empty(tags) && existing == ExistingTags::Keep) return {};
    tag->setProperties(Merged(tag->properties(), tags.text));
    if (tags.picture && tag->pictureList().isEmpty()) {
        tag->addPicture(FrontCoverBlock(*tags.picture));
    }
    if (!file.save()) return "TagLib cannot write its OpusTags";
    return {};
}

// The length of the ID3v2 tag at the start of `bytes` (header, frames and footer), 0 when there is none.
std::size_t LeadingId3v2(const std::vector<char>& bytes) {
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return 0;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
    const bool footer = (static_cast<unsigned char>(bytes[5]) & 0x10) != 0;
    return std::min(bytes.size(), 10 + size + (footer ? 10 : 0));
}

// An ADTS stream takes an ID3v2 tag in front of its first frame, as an MP3 stream does; TagLib has no ADTS
// file, so the tag is rendered on its own and the file written anew beside the old one.
std::string WriteAdts(const std::string& path, const CarriedTags& tags) {
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "cannot read it";
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TagLib::ByteVector rendered;
    if (!Empty(tags)) {
        TagLib::ID3v2::Tag tag;
        tag.setProperties(Merged({}, tags.text));
        if (tags.picture) tag.addFrame(PictureFrame(*tags.picture));
        rendered = tag.render(TagLib::ID3v2::v3);
    }
    const std::string rewritten = path + ".tags";
    {
        std::ofstream out(rewritten, std::ios::binary | std::ios::trunc);
        out.write(rendered.data(), static_cast<std::streamsize>(rendered.size()));
        const std::size_t skip = LeadingId3v2(bytes);
        out.write(bytes.data() + skip, static_cast<std::streamsize>(bytes.size() - skip));
        if (!out.flush()) {
            std::error_code ec;
            std::filesystem::remove(rewritten, ec);
            return "cannot write its tag";
        }
    }
    std::error_code ec;
    std::filesystem::rename(rewritten, path, ec);
    if (ec) {
        std::filesystem::remove(rewritten, ec);
        return "cannot write its tag: " + ec.message();
    }
    return {};
}

}  // namespace

TagLib::PropertyMap FileProperties(TagLib::File* file) {
    TagLib::PropertyMap all = file->properties();
    // ffmpeg writes a WMA file's comment and date as the attributes "Description" and "date", which TagLib
    // gives no property name (it reads the content description's comment and WM/Year).
    auto* asf = dynamic_cast<TagLib::ASF::File*>(file);
    if (!asf || !asf->tag()) return all;
    const std::pair<const char*, const char*> kAttributes[] = {{"COMMENT", "Description"}, {"DATE", "date"}};
    for (const auto& [key, attribute] : kAttributes) {
        if (all.contains(key) || !asf->tag()->contains(attribute)) continue;
        TagLib::StringList values;
        for (const TagLib::ASF::Attribute& a : asf->tag()->attribute(attribute))
            if (!a.toString().isEmpty()) values.append(a.toString());
        if (!values.isEmpty()) all.insert(key, values);
    }
    return all;
}

CarriedTags ReadCarriedTags(const ReadOnlyFile& source) {
    CarriedTags tags;
    TagStream stream(source);
    if (!stream.isOpen()) return tags;
    const TagLib::FileRef ref(&stream, false);
    if (ref.isNull() || !ref.file()) return tags;
    const TagLib::PropertyMap all = FileProperties(ref.file());
    for (const char* key : kCarriedKeys)
        if (all.contains(key) && !all[key].isEmpty()) tags.text.insert(key, all[key]);
    // Vorbis comments (FLAC, Ogg) hold the comment as DESCRIPTION where ffmpeg and most taggers write them.
    if (!tags.text.contains("COMMENT") && all.contains("DESCRIPTION") && !all["DESCRIPTION"].isEmpty())
        tags.text.insert("COMMENT", all["DESCRIPTION"]);
    tags.picture = ReadPicture(ref.file());
    if (tags.picture && tags.picture->data.isEmpty()) tags.picture.reset();
    return tags;
}

bool HoldsTags(DWORD format) {
    return format == AF_MP3 || format == AF_M4A || format == AF_AAC || format == AF_FLAC || format == AF_OPUS;
}

std::string WriteCarriedTags(const std::string& path, DWORD format, const CarriedTags& tags, ExistingTags existing) {
    switch (format) {
    case AF_MP3: return WriteMp3(path, tags, existing);
    case AF_M4A: return WriteM4a(path, tags, existing);
    case AF_AAC: return WriteAdts(path, tags);
    case AF_FLAC: return WriteFlac(path, tags, existing);
    case AF_OPUS: return WriteOpus(path, tags, existing);
    default: return {};
    }
}

}  // namespace cli
