#pragma once
// Stored NVMe blocks (health logs, Identify Controller) from tests/fixtures/nvme.

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

namespace vantrel::testing {

// A short or missing file fails the test that reads it, not a later decode.
template <std::size_t N = 512>
std::array<BYTE, N> nvmeFixture(const char* name)
{
    std::array<BYTE, N> block{};
    std::ifstream in(std::string(VANTREL_NVME_FIXTURES) + "/" + name, std::ios::binary);
    in.read(reinterpret_cast<char*>(block.data()), block.size());
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(N)) << name;
    return block;
}

}  // namespace vantrel::testing
