// The program icon compiled into the executable: every size, a real RGBA PNG of that size.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

extern "C" {
#include "tarnwick_resources.h"
}

namespace {

std::uint32_t read_big_endian(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

TEST(ProgramIcon, EverySizeIsAnRgbaPngOfThatSize) {
  tarnwick_resources_register_resource();
  GResource* resource = tarnwick_resources_get_resource();
  ASSERT_NE(resource, nullptr);
  for (int size : {16, 24, 32, 48, 64, 256}) {
    const std::string path = "/app/tarnwick/tarnwick/icons/" + std::to_string(size) + "x" + std::to_string(size) +
                             "/apps/app.tarnwick.tarnwick.png";
    GBytes* bytes = g_resource_lookup_data(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    ASSERT_NE(bytes, nullptr) << path;
    gsize length = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &length));
    ASSERT_GE(length, 26u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 1, 3), "PNG") << path;
    // IHDR: width and height, then bit depth 8 and colour type 6 (RGBA), 32 bits per pixel.
    EXPECT_EQ(read_big_endian(data + 16), static_cast<std::uint32_t>(size)) << path;
    EXPECT_EQ(read_big_endian(data + 20), static_cast<std::uint32_t>(size)) << path;
    EXPECT_EQ(data[24], 8) << path;
    EXPECT_EQ(data[25], 6) << path;
    g_bytes_unref(bytes);
  }
}

}  // namespace
