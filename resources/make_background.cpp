// Paints the launcher's art, drawn in code so it can be made again or changed: a night arena with a
// glowing horizon, a main stage and floating platforms.
// Usage: make_background OUT.jpg              the launcher's background, "launcher_bg.jpg" (800x1200)
//        make_background --hero OUT.jpg       Steam's library hero, "background.jpg" (3840x1240)
//        make_background --logo OUT.jpg FONT  Steam's library logo, "logo.jpg" (1280x720): the name in
//                                             FONT (Inter Black) over the hero's sky
//        make_background --capsule OUT.jpg FONT  Steam's wide capsule, "capsule.jpg" (920x430)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 800, kHeight = 1200;

struct Rgb {
  float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float Smooth(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  return x ^ (x >> 16);
}

// Coverage of a platform: a slab with a slanted underside, `top` its walkable edge.
float Platform(float x, float y, float left, float right, float top, float depth) {
  if (y < top - 1 || y > top + depth + 1) return 0;
  const float inset = (y - top) / depth * (right - left) * 0.18f;
  const float edge = std::min(x - (left + inset), (right - inset) - x);
  return Clamp01(edge + 0.5f) * Clamp01(y - top + 0.5f) * Clamp01(top + depth - y + 0.5f);
}

// The scene at a point of its 800 x 1200 frame; (px, py) pick the stars, `seed` the grain.
Rgb Scene(float x, float y, int px, int py, uint32_t seed) {
  const float v = y / kHeight;
  // Sky: deep blue at the top, violet towards the horizon, near black below the stage.
  Rgb c = Mix({0.03f, 0.04f, 0.10f}, {0.16f, 0.07f, 0.20f}, Smooth(0.0f, 0.62f, v));
  c = Mix(c, {0.02f, 0.02f, 0.04f}, Smooth(0.70f, 1.0f, v));
  // Stars, fading towards the horizon.
  const uint32_t h = Hash(uint32_t(px) * 73856093u ^ uint32_t(py) * 19349663u);
  if (h % 1400 == 0) {
    const float bright = (0.35f + float(h >> 20) / 4096.0f * 0.65f) * (1 - Smooth(0.2f, 0.6f, v));
    c = Mix(c, {0.9f, 0.92f, 1.0f}, bright);
  }
  // The rising glow behind the stage, warm and wide.
  const float dx = (x - 400) / 520, dy = (y - 700) / 300;
  const float glow = std::exp(-(dx * dx + dy * dy) * 2.2f);
  c = {c.r + 0.95f * glow, c.g + 0.32f * glow, c.b + 0.22f * glow * 0.8f};
  // Light rays fanning up from the horizon.
  const float angle = std::atan2(x - 400, 700 - y);
  const float rays =
      std::pow(0.5f + 0.5f * std::cos(angle * 14), 8.0f) * Smooth(0.2f, 0.58f, v) * (1 - Smooth(0.58f, 0.6f, v));
  c = {c.r + 0.12f * rays, c.g + 0.06f * rays, c.b + 0.05f * rays};
  // Stage and platforms as dark silhouettes with lit top edges.
  const float stage = Platform(x, y, 110, 690, 760, 150);
  const float left = Platform(x, y, 170, 330, 600, 22), right = Platform(x, y, 470, 630, 600, 22);
  const float top = Platform(x, y, 320, 480, 470, 20);
  const float solid = std::max({stage, left, right, top});
  c = Mix(c, {0.035f, 0.03f, 0.05f}, solid);
  for (float edge : {760.0f, 600.0f, 470.0f}) {
    const float lit = std::exp(-std::pow((y - edge - 1.5f) / 2.2f, 2.0f)) * solid;
    c = Mix(c, {1.0f, 0.62f, 0.45f}, lit * 0.85f);
  }
  // Mist over the lower part and a little grain so the gradients do not band.
  c = Mix(c, {0.10f, 0.06f, 0.12f}, 0.35f * Smooth(0.78f, 1.0f, v));
  const float grain = (float(Hash(seed + 977u) & 255) / 255.0f - 0.5f) * 0.018f;
  return {c.r + grain, c.g + grain, c.b + grain};
}

// The hero: the scene's band from y 330 to 1010, widened (the sky, glow and rays reach any x).
Rgb Hero(int px, int py) {
  const float scale = 680.0f / 1240.0f;
  return Scene(400 + (px + 0.5f - 1920) * scale, 330 + (py + 0.5f) * scale, px, py, uint32_t(py * 3840 + px));
}

using Painter = Rgb (*)(int, int);

bool Write(const char* out, int width, int height, Painter paint, const std::vector<float>* cover = nullptr) {
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgb c = paint(x, y);
      if (cover) {  // white lettering with a warm glow around it
        const float a = (*cover)[size_t(y) * width + x];
        c = Mix(c, {1.0f, 0.97f, 0.94f}, a);
      }
      unsigned char* p = &pixels[(size_t(y) * width + x) * 3];
      p[0] = (unsigned char)(Clamp01(c.r) * 255 + 0.5f);
      p[1] = (unsigned char)(Clamp01(c.g) * 255 + 0.5f);
      p[2] = (unsigned char)(Clamp01(c.b) * 255 + 0.5f);
    }
  return stbi_write_jpg(out, width, height, 3, pixels.data(), 90) != 0;
}

// The logo's sky: the hero's, darkened so the name stands out.
Rgb LogoSky(int px, int py) {
  const Rgb c = Scene(400 + (px + 0.5f - 640) * 0.35f, 380 + (py + 0.5f) * 0.35f, px, py, uint32_t(py * 1280 + px));
  return {c.r * 0.55f, c.g * 0.55f, c.b * 0.55f};
}

// The capsule's sky: the scene's centre, so the name stands over the glow and the stage.
Rgb CapsuleSky(int px, int py) {
  const Rgb c = Scene(400 + (px + 0.5f - 460) * 0.62f, 420 + (py + 0.5f) * 0.62f, px, py, uint32_t(py * 920 + px));
  return {c.r * 0.7f, c.g * 0.7f, c.b * 0.7f};
}

// The name's coverage, 0 to 1 per pixel, centred in width x height.
bool Lettering(const char* fontPath, int width, int height, float pixelHeight, std::vector<float>& cover) {
  std::ifstream in(fontPath, std::ios::binary);
  const std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  if (font.empty() || !stbtt_InitFont(&info, font.data(), stbtt_GetFontOffsetForIndex(font.data(), 0))) return false;
  const std::string text = "QUILLMARCH";
  const float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  float total = 0;
  for (char ch : text) {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&info, ch, &advance, &bearing);
    total += advance * scale + 6;
  }
  cover.assign(size_t(width) * height, 0.0f);
  float penX = (width - total) / 2;
  const int baseline = int(height / 2 + (ascent + descent) * scale / 2);
  for (char ch : text) {
    int x0, y0, x1, y1, advance, bearing;
    stbtt_GetCodepointBitmapBox(&info, ch, scale, scale, &x0, &y0, &x1, &y1);
    std::vector<unsigned char> glyph(size_t(x1 - x0) * (y1 - y0));
    stbtt_MakeCodepointBitmap(&info, glyph.data(), x1 - x0, y1 - y0, x1 - x0, scale, scale, ch);
    for (int y = 0; y < y1 - y0; ++y)
      for (int x = 0; x < x1 - x0; ++x) {
        const int tx = int(penX) + x0 + x, ty = baseline + y0 + y;
        if (tx >= 0 && tx < width && ty >= 0 && ty < height)
          cover[size_t(ty) * width + tx] =
              std::max(cover[size_t(ty) * width + tx], glyph[size_t(y) * (x1 - x0) + x] / 255.0f);
      }
    stbtt_GetCodepointHMetrics(&info, ch, &advance, &bearing);
    penX += advance * scale + 6;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 2)
    return Write(argv[1], kWidth, kHeight,
                 [](int x, int y) { return Scene(x + 0.5f, y + 0.5f, x, y, uint32_t(y * kWidth + x)); })
               ? 0
               : 1;
  if (argc == 3 && mode == "--hero") return Write(argv[2], 3840, 1240, Hero) ? 0 : 1;
  std::vector<float> cover;
  if (argc == 4 && mode == "--logo")
    return Lettering(argv[3], 1280, 720, 190, cover) && Write(argv[2], 1280, 720, LogoSky, &cover) ? 0 : 1;
  if (argc == 4 && mode == "--capsule")
    return Lettering(argv[3], 920, 430, 128, cover) && Write(argv[2], 920, 430, CapsuleSky, &cover) ? 0 : 1;
  std::fprintf(stderr,
               "usage: make_background OUT.jpg | --hero OUT.jpg | --logo OUT.jpg FONT | --capsule OUT.jpg FONT\n");
  return 2;
}
