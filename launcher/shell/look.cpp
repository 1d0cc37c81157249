/*
 * Builds the launcher's look: fonts, the ImGui theme, the background texture and a glow outline,
 * with every pixel size multiplied by the scale factor `s`. LoadFonts and ApplyTheme change the
 * global ImGui IO and style, so an ImGui context must exist first. LoadBackground picks an image
 * file, shrinks it to the window height and stores its texture and aspect ratio in LauncherState.
 */
#include "shell/look.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_render.h>
#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/launcher_state.h"
#include "core/paths.h"
#include "platform/fs.h"
#include "platform/ui_fonts.h"

namespace qm {

namespace {

// Falls back to ImGui's built-in font at the same pixel size when the face file is absent or fails
// to load.
ImFont* LoadFont(UiFace face, float size) {
  ImGuiIO& io = ImGui::GetIO();
  const std::filesystem::path path = UiFontPath(face);
  if (PathExists(path))
    if (ImFont* font = io.Fonts->AddFontFromFileTTF(PathUtf8(path).c_str(), size)) return font;
  ImFontConfig config;
  config.SizePixels = size;
  return io.Fonts->AddFontDefault(&config);
}

}  // namespace

// Makes the body font the default and sets the base size to the same 17 pixels times `s`.
Fonts LoadFonts(float s) {
  Fonts fonts;
  fonts.fontBody = LoadFont(UiFace::Regular, 17.0f * s);
  fonts.fontSmall = LoadFont(UiFace::SemiBold, 12.5f * s);
  fonts.fontCardTitle = LoadFont(UiFace::SemiBold, 23.0f * s);
  fonts.fontTitle = LoadFont(UiFace::Black, 44.0f * s);
  fonts.fontButton = LoadFont(UiFace::Black, 22.0f * s);
  ImGui::GetIO().FontDefault = fonts.fontBody;
  ImGui::GetStyle().FontSizeBase = 17.0f * s;
  return fonts;
}

// Sizes are written at scale 1 and then multiplied by `s` through ScaleAllSizes; colours are not
// scaled.
void ApplyTheme(float s) {
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0;
  style.FramePadding = ImVec2(8, 6);
  style.FrameRounding = 5;
  style.ItemSpacing = ImVec2(10, 10);
  style.GrabRounding = 5;
  style.Colors[ImGuiCol_WindowBg] = ImVec4(0.07f, 0.08f, 0.11f, 0.98f);
  style.Colors[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 0.08f);
  style.Colors[ImGuiCol_FrameBgHovered] = ImVec4(1, 1, 1, 0.14f);
  style.Colors[ImGuiCol_FrameBgActive] = ImVec4(1, 1, 1, 0.20f);
  style.Colors[ImGuiCol_CheckMark] = ImVec4(1, 1, 1, 1);
  style.Colors[ImGuiCol_NavCursor] = ImVec4(1, 1, 1, 0.6f);
  style.ScaleAllSizes(s);
}

// Height is clamped to at least 256 and at most the image height, and width keeps the aspect with
// a minimum of 1; a 4000x2000 image in a 900-pixel window gives 1800x900, and in a 100-pixel
// window gives 512x256.
ArtSize BackgroundTargetSize(int imageWidth, int imageHeight, int windowPixelHeight) {
  const float aspect = float(imageWidth) / float(imageHeight);
  const int height = std::min(std::max(windowPixelHeight, 256), imageHeight);
  return {std::max(1, int(std::lround(float(height) * aspect))), height};
}

void LoadBackground(LauncherState& state, SDL_Renderer* renderer, int windowPixelHeight) {
  const char* base = SDL_GetBasePath();
  const std::filesystem::path candidates[] = {state.installRoot / "runtime" / "res" / "launcher_bg.jpg",
                                              Utf8Path(base ? base : ".") / "launcher_bg.jpg"};
  std::filesystem::path chosen;
  // A later candidate replaces an earlier one, so the file beside the executable wins when both
  // exist.
  for (const auto& candidate : candidates)
    if (PathExists(candidate)) chosen = candidate;
  if (chosen.empty()) return;

  int width = 0, height = 0, channels = 0;
  // Requests 4 channels, so pixels are RGBA whatever the file holds.
  stbi_uc* pixels = stbi_load(PathUtf8(chosen).c_str(), &width, &height, &channels, 4);
  if (!pixels || width <= 0 || height <= 0) {
    if (pixels) stbi_image_free(pixels);
    return;
  }
  // The aspect comes from the source image, not the resized one.
  state.backgroundAspect = float(width) / float(height);
  const ArtSize target = BackgroundTargetSize(width, height, windowPixelHeight);
  std::vector<unsigned char> resized(size_t(target.width) * size_t(target.height) * 4);
  const int ok = stbir_resize_uint8(pixels, width, height, 0, resized.data(), target.width, target.height, 0, 4);
  stbi_image_free(pixels);
  if (!ok) return;
  // The surface points into `resized` without owning it, so the texture is made while the vector
  // is still alive.
  SDL_Surface* surface =
      SDL_CreateSurfaceFrom(target.width, target.height, SDL_PIXELFORMAT_RGBA32, resized.data(), target.width * 4);
  if (!surface) return;
  state.backgroundTexture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_DestroySurface(surface);
  if (state.backgroundTexture) SDL_SetTextureScaleMode(state.backgroundTexture, SDL_SCALEMODE_LINEAR);
}

// Draws six outlines, each 2.5*s pixels further out, with alpha scaled by 0.22*strength/k, so ring
// 2 is half as opaque as ring 1; rounding grows with the offset so the corners stay concentric.
void DrawGlow(ImDrawList* drawList, ImVec2 min, ImVec2 max, ImVec4 colour, float strength, float rounding, float s) {
  for (int k = 1; k <= 6; ++k) {
    const float grow = 2.5f * float(k) * s;
    ImVec4 c = colour;
    c.w *= 0.22f * strength / float(k);
    drawList->AddRect(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                      ImGui::ColorConvertFloat4ToU32(c), rounding + grow, 0, 2.5f * s);
  }
}

}  // namespace qm
