// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-imp x: extracts the first member of an archive, and writes it only
// when every check the archive carries agrees with the bytes.

#include "archive/imp_archive.h"
#include "archive/member_check.h"
#include "tools/common/command_line.h"
#include "tools/common/files.h"
#include "tools/imp/commands.h"

#include <limits>

namespace {

constexpr const char* kProgram = "zavex-imp x";

struct ExtractOptions {
    std::string archive;
    std::string out;
};

zavex::cli::CommandLine extractCommandLine(ExtractOptions& o) {
    zavex::cli::CommandLine cl(kProgram, "ARCHIVE -o FILE",
                               "Extracts the first member of an IMP archive into FILE. The member\n"
                               "is checked against its CRC-32 and its record; a damaged archive\n"
                               "fails and writes nothing.");
    cl.positional("ARCHIVE", &o.archive, true, "the archive to read");
    cl.text("out", 'o', "FILE", &o.out,
            "file to write the member to (required; - for standard output)");
    return cl;
}

// The content as the archive hands it over: counted, its CRC-32 computed,
// and written to the output file when that could be opened (else only
// checked, so that a damaged archive is still named as such).
struct StreamedContent {
    zavex::files::OutputFile* file = nullptr;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;

    static void take(void* context, const std::uint8_t* bytes, std::uint32_t count) {
        auto& content = *static_cast<StreamedContent*>(context);
        content.size += count;
        content.crc = crc32Update(content.crc, std::span(bytes, count));
        if (content.file) content.file->write(bytes, count);
    }
};

} // namespace

std::string describeOpenFailure(int result, const std::string& path,
                                const std::vector<std::uint8_t>& bytes) {
    const std::string file = "'" + path + "'";
    switch (result) {
    case kImpBadHeader:
        if (bytes.size() < kImpHeaderSize)
            return file + " is not an IMP archive: " + std::to_string(bytes.size()) +
                   " bytes are too few for its 42-byte header";
        return file + " is not an IMP archive: its header check does not match [1]";
    case kImpUnsupportedBlock:
        return file + " uses a kind of data block this reader does not support [-1]";
    case kImpMalformed:
        return file + " is damaged: its packed data is malformed [-3]";
    case kImpBadEntry:
        return file + " is damaged: its directory entry is cut short or fails its check [-4]";
    case kImpNoDirectory:
        return file + " is damaged: its directory lies past the end of the file [-5]";
    case kImpOutOfMemory:
        return "not enough memory to extract " + file + " [-10]";
    default:
        return file + " cannot be extracted [" + std::to_string(result) + "]";
    }
}

void helpExtract(std::FILE* to, zavex::cli::HelpPart part) {
    ExtractOptions o;
    extractCommandLine(o).printHelp(to, part);
}

int runExtract(int argc, char** argv) {
    ExtractOptions o;
    zavex::cli::CommandLine cl = extractCommandLine(o);
    if (auto code = cl.parse(argc, argv)) return *code;
    if (o.out.empty()) return cl.usageError("no output file given (-o FILE)");

    std::string error;
    if (!zavex::files::checkOutputIsNotInput({o.archive}, o.out, error))
        return zavex::cli::fail(kProgram, error);
    std::vector<std::uint8_t> bytes;
    if (!zavex::files::readWholeFile(o.archive, bytes, error))
        return zavex::cli::fail(kProgram, error);
    if (bytes.size() > std::numeric_limits<std::int32_t>::max())
        return zavex::cli::fail(kProgram, "'" + o.archive + "' is too large for an IMP archive");

    ImpArchive archive;
    archive.keepRecord = true;
    archive.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // A file is written as the content comes, into the temporary file
    // beside it that is renamed only once every check passed; standard
    // output, a device or a pipe gets the content only after the checks.
    // Either way the archive's own faults are told before the output's.
    zavex::files::OutputFile out;
    std::string outError;
    bool outOpen = false;
    StreamedContent content;
    const bool streamed = !zavex::files::isDirectOutput(o.out);
    if (streamed) {
        outOpen = out.open(o.out, outError);
        content.file = outOpen ? &out : nullptr;
        archive.contentSink = StreamedContent::take;
        archive.sinkContext = &content;
    }
    const int result = archive.open();
    if (result != kImpOk)
        return zavex::cli::fail(kProgram, describeOpenFailure(result, o.archive, bytes));
    if (!streamed) content.size = archive.output.size();
    const ImpMemberCheck check =
        streamed ? checkMember(archive, content.size, content.crc) : checkMember(archive);
    if (check != ImpMemberCheck::kOk)
        return zavex::cli::fail(kProgram, "'" + o.archive + "' is damaged: " +
                                              describeMemberCheck(check) + "; nothing was written");

    if (!streamed) {
        outOpen = out.open(o.out, outError);
        if (outOpen) out.write(archive.output.data, archive.output.size());
    }
    if (!outOpen) return zavex::cli::fail(kProgram, outError);
    if (!out.commit(error)) return zavex::cli::fail(kProgram, error);
    std::fprintf(stderr, "%s: %llu bytes extracted to %s, CRC-32 %08X checked\n", kProgram,
                 static_cast<unsigned long long>(content.size), o.out.c_str(), archive.memberCrc);
    return zavex::cli::kExitOk;
}
