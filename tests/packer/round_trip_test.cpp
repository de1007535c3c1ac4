#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/imp_archive.h"
#include "tools/packer/imp_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Unpacked {
    int rc;
    Bytes content;
};

Unpacked unpack(const Bytes& archive) {
    ImpArchive a;
    a.attach(archive.data(), static_cast<std::uint32_t>(archive.size()));
    const int rc = a.open();
    const auto* p = static_cast<const std::uint8_t*>(a.output.data);
    return {rc, p ? Bytes(p, p + a.output.size()) : Bytes{}};
}

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(PackRoundTrip, Smoke) {
    for (const Bytes& in : {Bytes{}, Bytes{42}, Bytes(1000, 7), randomBytes(5000, 1)}) {
        PackOptions o;
        o.name = "member.bin";
        const Bytes archive = packImp(in, o);
        const Unpacked u = unpack(archive);
        EXPECT_EQ(u.rc, 0);
        EXPECT_EQ(u.content, in) << in.size();
    }
}

} // namespace
