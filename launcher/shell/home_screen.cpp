// The home screen's drawing: background art, title, cards, status line, buttons, PLAY and footer,
// and the windows over it. Its rules and per-frame requests are in home_actions.cpp.
#include "shell/home_screen.h"

#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/install_state.h"
#include "game/settings_window.h"
#include "setup/build_progress.h"
#include "setup/source_pickers.h"
#include "shell/app.h"
#include "update/updates_window.h"

namespace qm {

// --- Drawing -----------------------------------------------------------------------------------

namespace {

// Draws the launcher's home screen each frame with Dear ImGui, as one borderless full-window
// window. Art and tints go on the background draw list, and the title, game cards, status line,
// button row, PLAY and footer go on the window's draw list. DrawHomeScreen fills a Frame with this
// frame's scale, display size, time and clamped delta. RowLayout sizes the button row first, so
// that DrawBackground can narrow the art panel; DrawBackground then sets the content edges that
// every later helper reads. Easing state (hover, selection, accent, fade) lives in HomeScreen, and
// the helpers only raise request and window-open flags there, so nothing is started while drawing.
// Gamepad codes become synthetic ImGui key taps.
ImU32 Rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
ImU32 Col(ImVec4 c) { return ImGui::ColorConvertFloat4ToU32(c); }
ImVec4 WithAlpha(ImVec4 c, float a) { return ImVec4(c.x, c.y, c.z, a); }
// Blends all four channels, alpha included, where t = 0 gives a and t = 1 gives b; t is not
// clamped, so callers pass values in 0..1.
ImVec4 Lerp(ImVec4 a, ImVec4 b, float t) {
  return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}
// Copies the catalogue's four accent floats, in their stored order, into an ImVec4 for the colour
// helpers below.
ImVec4 Accent(int game) {
  const auto& a = kGames[game].accent;
  return ImVec4(a[0], a[1], a[2], a[3]);
}
// Eases value toward target by the fraction 1 - e^(-rate·dt), which keeps the speed independent of
// frame rate. At rate 12 and dt = 1/60 the step is about 18% of the remaining gap, and after
// 1/rate seconds about 63% of the gap is closed.
void Smooth(float& value, float target, float rate, float dt) {
  value += (target - value) * (1.0f - std::exp(-rate * dt));
}
// The same easing applied to a colour through Lerp, on all four channels at once.
void Smooth(ImVec4& value, ImVec4 target, float rate, float dt) {
  value = Lerp(value, target, 1.0f - std::exp(-rate * dt));
}

// Draws one line at the font's LegacySize with wrap width 0, so nothing wraps; a null clip passes
// no clip rectangle.
void Text(ImDrawList* list, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text,
          const ImVec4* clip = nullptr) {
  list->AddText(font, font->LegacySize, pos, colour, text.data(), text.data() + text.size(), 0.0f, clip);
}
// The black shadow is drawn first so the coloured text lands on top of it; swapping the two calls
// would hide the text.
void ShadowedText(ImDrawList* list, ImFont* font, ImVec2 pos, float offset, ImU32 colour, std::string_view text) {
  Text(list, font, ImVec2(pos.x + offset, pos.y + offset), Rgba(0, 0, 0, 160), text);
  Text(list, font, pos, colour, text);
}
// Measures with an unlimited width and no wrapping, at the same LegacySize that Text draws with,
// so measured and drawn sizes agree.
ImVec2 TextSize(ImFont* font, std::string_view text) {
  return font->CalcTextSizeA(font->LegacySize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Per-frame layout. s is the content scale, W and H the display size, t the ImGui time in seconds
// and dt the clamped delta. P is the art panel's width, 0 without art, and X0 and X1 are the
// content's left and right edges. DrawHomeScreen, RowLayout and DrawBackground fill it in that
// order before any other helper reads it.
struct Frame {
  float s, W, H, t, dt, P, X0, X1;
  float rowWidth;     // the button row, from its checkbox to the end of "Collect logs"
  float rowFontSize;  // the row's text size: the body size unless that is too wide to fit
};

// Shared by the drawing and the measuring, so ButtonRowWidth reserves room for every label a
// button can show.
constexpr const char* kUpdatesLabel = "Updates...";
constexpr const char* kCollectLogsLabel = "Collect logs";
constexpr const char* kCollectingLabel = "Collecting...";
constexpr const char* kUpdateAvailableLabel = "Update available!";

// The button row's width as ImGui lays it out with the current font and style.
float ButtonRowWidth(float s) {
  // Sums the items the way ImGui lays them out: the checkbox is a square of frame height plus
  // inner spacing plus its label, and each button is its label plus two horizontal paddings.
  const ImGuiStyle& style = ImGui::GetStyle();
  const auto button = [&](const char* label) { return ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x; };
  const float checkbox = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Fullscreen").x;
  // The updates button takes its wider label's room, so the row never moves when it changes.
  const float updates = std::max(button(kUpdatesLabel), button(kUpdateAvailableLabel));
  const float collect = std::max(button(kCollectLogsLabel), button(kCollectingLabel));
  // The 24s and 16s gaps must match the SameLine spacings in DrawStatusAndButtons, or the measured
  // row and the drawn row differ.
  return checkbox + 24 * s + button("Online...") + 16 * s + updates + 16 * s + button("Settings...") + 16 * s + collect;
}

// The row keeps the body size whenever it fits left of PLAY with the art panel closed; a font
// wider than the usual faces (the built-in one, when they are missing) is shrunk until it does.
void RowLayout(Frame& f) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Room left of PLAY when the panel is closed: W minus the 44s left margin, a 16s gap, PLAY's
  // 230s and the 44s right margin. At s = 1 and W = 1180 this gives 846.
  const float room = f.W - 44 * f.s - 16 * f.s - 230 * f.s - 44 * f.s;
  const float base = style.FontSizeBase;
  auto measure = [&f](float size) {
    // A null font keeps the current face and changes only its size, so the width is measured with
    // the face the row will really use.
    ImGui::PushFont(nullptr, size);
    const float width = ButtonRowWidth(f.s);
    ImGui::PopFont();
    return width;
  };
  // What does not grow with the text: paddings, the checkbox's inner spacing and the row's gaps.
  const float fixed = 2 * style.FramePadding.y + style.ItemInnerSpacing.x + 8 * style.FramePadding.x + 72 * f.s;
  f.rowFontSize = base;
  f.rowWidth = measure(base);
  // The loop ends once the row fits, after six tries, or when the size reaches half the base. Only
  // the part that grows with the text is scaled, capped at 0.98 so each try shrinks by at least
  // 2%, and floored to whole pixels. With base 16, room 846, fixed 150 and width 1000, the scale
  // is 696/850 ≈ 0.82 and the new size is 13.
  for (int attempt = 0; attempt < 6 && f.rowWidth > room && f.rowFontSize > base / 2; ++attempt) {
    // max(1, ...) keeps the divisor positive even when the measured width is no larger than the
    // fixed part.
    const float scale = (room - fixed) / std::max(1.0f, f.rowWidth - fixed);
    f.rowFontSize = std::max(base / 2, std::floor(f.rowFontSize * std::min(scale, 0.98f)));
    f.rowWidth = measure(f.rowFontSize);
  }
}

// Draws behind every window: the dark fill, the dimmed art across the whole window, the accent
// wash, then the art panel. It sets f.P, f.X0 and f.X1, so it must run before the other draw
// helpers.
void DrawBackground(LauncherApp& app, Frame& f) {
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const LauncherState& state = app.state;
  const float s = f.s, W = f.W, H = f.H;
  const ImVec4 accent = app.home.accentNow;
  bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), Rgba(8, 9, 14, 255));
  const ImTextureID art = ImTextureID(reinterpret_cast<intptr_t>(state.backgroundTexture));
  const float A = state.backgroundAspect;
  if (state.backgroundTexture) {
    // h2 is the art's height when stretched to the window's width. y0 puts 38% of the overflow
    // above the top edge, and d drifts the art ±10s sideways with a period of about 52 s. With W =
    // 1180, A = 0.667 and H = 720, h2 = 1770 and y0 ≈ -399.
    const float h2 = W / A, y0 = -(h2 - H) * 0.38f, d = 10 * s * std::sin(0.12f * f.t);
    // The art bleeds 12s past every edge, so the drift never shows its border, and the tint
    // darkens it heavily.
    bg->AddImage(art, ImVec2(-12 * s + d, y0 - 12 * s), ImVec2(W + 12 * s + d, y0 + h2 + 12 * s), ImVec2(0, 0),
                 ImVec2(1, 1), Rgba(44, 46, 60, 255));
  }
  // The corners are given upper-left, upper-right, lower-right, lower-left: a faint accent across
  // the top fading to near-black at the bottom.
  bg->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(W, H), Col(WithAlpha(accent, 0.1f)), Col(WithAlpha(accent, 0.05f)),
                              Rgba(4, 5, 9, 200), Rgba(4, 5, 9, 200));
  // Reset every frame, so without a texture the content starts at the 44s margin.
  f.P = 0;
  if (state.backgroundTexture) {
    const float P = ArtPanelWidth(A, W, H, s, f.rowWidth);
    f.P = P;
    // Narrowed to make room for the controls, the panel shows the middle of the art at its own
    // aspect rather than squeezing all of it.
    const float shown = A * H > 0 ? P / (A * H) : 1.0f;
    bg->AddImage(art, ImVec2(0, 0), ImVec2(P, H), ImVec2(0.5f - shown / 2, 0), ImVec2(0.5f + shown / 2, 1));
    // A 140s ramp darkens the panel's right edge into the rest of the screen; the +2 overlaps the
    // fill that follows, so no seam shows.
    bg->AddRectFilledMultiColor(ImVec2(P - 140 * s, 0), ImVec2(P + 2, H), Rgba(8, 9, 14, 0), Rgba(8, 9, 14, 235),
                                Rgba(8, 9, 14, 235), Rgba(8, 9, 14, 0));
    bg->AddRectFilled(ImVec2(P + 1, 0), ImVec2(W, H), Rgba(8, 9, 14, 175));
  }
  // A 3s accent line runs along the top from the panel's edge, transparent at its left and strong
  // at its right.
  bg->AddRectFilledMultiColor(ImVec2(f.P, 0), ImVec2(W, 3 * s), Col(WithAlpha(accent, 0)), Col(WithAlpha(accent, 0.9f)),
                              Col(WithAlpha(accent, 0.9f)), Col(WithAlpha(accent, 0)));
  f.X0 = f.P + 44 * s;
  f.X1 = W - 44 * s;
}

// The title is drawn twice, its shadow 2s lower and to the right first; the positions are fixed,
// not measured.
void DrawTitle(LauncherApp& app, const Frame& f) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float s = f.s;
  Text(list, app.fonts.fontTitle, ImVec2(f.X0 + 2 * s, 42 * s), Rgba(0, 0, 0, 160), "QUILLMARCH");
  Text(list, app.fonts.fontTitle, ImVec2(f.X0, 40 * s), Rgba(255, 255, 255, 255), "QUILLMARCH");
  Text(list, app.fonts.fontBody, ImVec2(f.X0 + 2 * s, 86 * s), Rgba(175, 182, 200, 255),
       "Brawl, natively recompiled. Choose your game.");
}

// Each card is an invisible button 104s tall with a 16s gap, the first at 133s, so card i starts
// at 133s + 120s·i. The button gives hover, focus and gamepad navigation, and the look is painted
// afterwards on the draw list.
void DrawCards(LauncherApp& app, const Frame& f) {
  LauncherState& state = app.state;
  HomeScreen& home = app.home;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float s = f.s;
  float y = 133 * s;
  bool anyFocused = false;
  for (int i = 0; i < kGameCount; ++i) {
    const GameEntry& game = kGames[i];
    const std::string text = InstallStateText(state.installRoot, state.launcherVersion, game);
    // The set-up job's phase decides, not the files: a build may write its outputs before it ends.
    const bool busy = SetupBusyWith(app.setup, i);
    const bool ready = GameReady(text, app.setup, i);
    // A running set-up wins over readiness, so a build that has already written its files still
    // shows as setting up.
    const InstallStatus status = busy    ? InstallStatus::SettingUp
                                 : ready ? InstallStatus::Ready
                                         : InstallStatus::NotSetUp;
    const bool building = busy && app.setup.phase == SetupPhase::Building;

    ImGui::SetCursorScreenPos(ImVec2(f.X0, y));
    // Every card uses the label "##card"; the per-index id scope keeps the three ids distinct.
    ImGui::PushID(i);
    if (ImGui::InvisibleButton("##card", ImVec2(f.X1 - f.X0, 104 * s))) state.selectedGame = i;
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    // Focus arriving on a card selects it; a card that merely keeps the focus does not override
    // a selection made since by the gamepad.
    if (ImGui::IsItemFocused()) {
      anyFocused = true;
      // Selection changes only when focus moves to a different card, not on every frame a card
      // keeps it.
      if (home.focusedCard != i) state.selectedGame = i;
      home.focusedCard = i;
    }
    // A double-click on a card that isn't ready only selects it.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && ready) home.launchRequest = true;

    Smooth(home.cardHover[i], hovered ? 1.0f : 0.0f, 12, f.dt);
    Smooth(home.cardSelect[i], i == state.selectedGame ? 1.0f : 0.0f, 12, f.dt);
    const float h = home.cardHover[i], e = home.cardSelect[i];
    const ImVec4 c = Accent(i);
    // The painted card slides right, 3s when selected and 2s when hovered, while the invisible
    // button stays in place, so the hit area does not move with it.
    const float shift = (3 * e + 2 * h) * s;
    const ImVec2 r0(f.X0 + shift, y), r1(f.X1 + shift, y + 104 * s);
    const float x = r0.x, ry = r0.y;

    if (e > 0.01f) DrawGlow(list, r0, r1, c, e, 12 * s, s);
    // The fill's alpha rises from 170 to 210 with the selection.
    list->AddRectFilled(r0, r1, Rgba(16, 18, 26, int(170 + 40 * e)), 12 * s);
    list->AddRectFilledMultiColor(ImVec2(r0.x + 3.6f * s, r0.y), ImVec2(r1.x - 3.6f * s, r1.y),
                                  Col(WithAlpha(c, 0.05f * h + 0.18f * e)), Col(WithAlpha(c, 0)), Col(WithAlpha(c, 0)),
                                  Col(WithAlpha(c, 0.05f * h + 0.18f * e)));
    // The outline blends from faint white, a little stronger on hover, to the accent as the card
    // is selected; its thickness grows from 1s to 2s.
    const ImVec4 outline = Lerp(ImVec4(1, 1, 1, 0.1f + 0.1f * h), ImVec4(c.x, c.y, c.z, 0.95f), e);
    list->AddRect(r0, r1, Col(outline), 12 * s, 0, (e + 1) * s);
    // The side bar turns grey for a game that is not ready.
    const ImVec4 bar = ready ? c : ImVec4(0.45f, 0.47f, 0.52f, 1);
    list->AddRectFilled(ImVec2(x + 12 * s, ry + 18 * s), ImVec2(x + 16 * s, ry + 104 * s - 18 * s),
                        Col(WithAlpha(bar, 0.6f + 0.4f * e)), 2 * s);
    ShadowedText(list, app.fonts.fontCardTitle, ImVec2(x + 34 * s, ry + 18 * s), 1.5f * s,
                 ready ? Rgba(248, 249, 252, 255) : Rgba(170, 174, 186, 255), game.title);

    const std::string badge = BadgeText(status, NeedsUpdate(text), building, app.setup.percent);
    const ImVec2 badgeSize = TextSize(app.fonts.fontSmall, badge);
    // The badge is right-aligned 18s inside the card, with 10s of padding on each side and 8s of
    // extra height around its text.
    const ImVec2 p0(r1.x - 18 * s - 20 * s - badgeSize.x, ry + 18 * s),
        p1(r1.x - 18 * s, ry + 18 * s + badgeSize.y + 8 * s);
    // Green for ready, red for setting up, amber for anything else.
    const ImVec4 base = status == InstallStatus::Ready       ? ImVec4(0.3f, 0.85f, 0.52f, 1)
                        : status == InstallStatus::SettingUp ? ImVec4(0.95f, 0.42f, 0.36f, 1)
                                                             : ImVec4(0.95f, 0.7f, 0.3f, 1);
    list->AddRectFilled(p0, p1, Col(WithAlpha(base, 0.16f)), 20 * s);
    list->AddRect(p0, p1, Col(WithAlpha(base, 0.55f)), 20 * s, 0, 1.0f);
    Text(list, app.fonts.fontSmall, ImVec2(p0.x + 10 * s, p0.y + 4 * s), Col(base), badge);

    const ImVec4 clip(r0.x, r0.y, r1.x - 18 * s, r1.y);
    Text(list, app.fonts.fontBody, ImVec2(x + 34 * s, ry + 18 * s + 4 * s + 23 * s), Rgba(178, 184, 200, 255),
         CardSecondLine(game, text, app.setup, i), &clip);
    // The build's progress is timed in SDL ticks as seconds, the same clock a build is started
    // with.
    if (building)
      DrawBuildProgress(list, r0, r1, c, s, app.fonts.fontSmall, app.setup, double(SDL_GetTicks()) / 1000.0, f.t);
    y += 104 * s + 16 * s;
  }
  // With no card focused this frame, focusedCard goes back to -1, so focus that later returns to
  // the same card counts as arriving and selects it.
  if (!anyFocused) home.focusedCard = -1;
}

// The status line sits 132s above the bottom and wraps at X1; the button row sits 16s below PLAY's
// top edge.
void DrawStatusAndButtons(LauncherApp& app, const Frame& f) {
  HomeScreen& home = app.home;
  const float s = f.s;
  if (!home.statusText.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(f.X0, f.H - 92 * s - 40 * s));
    ImGui::PushTextWrapPos(f.X1);
    ImGui::PushStyleColor(ImGuiCol_Text,
                          home.statusIsError ? ImVec4(1.0f, 0.55f, 0.48f, 1) : ImVec4(0.7f, 0.74f, 0.82f, 1));
    ImGui::TextUnformatted(home.statusText.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  ImGui::SetCursorScreenPos(ImVec2(f.X0, f.H - 92 * s + 16 * s));
  // Everything down to PopFont uses the size RowLayout chose.
  ImGui::PushFont(nullptr, f.rowFontSize);
  ImGui::Checkbox("Fullscreen", &app.state.gameFullscreen);
  ImGui::SameLine(0, 24 * s);
  if (ImGui::Button("Online...")) home.onlineOpen = true;
  ImGui::SameLine(0, 16 * s);
  // Hosted mode disables only the updates button.
  ImGui::BeginDisabled(app.state.hostedMode);
  const bool available = app.update.status.load() == UpdateAvailable;
  // available is read once, so the colour push and pop stay paired even if the status changes
  // mid-frame.
  if (available) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.55f, 0.3f, 1.0f));
  if (ImGui::Button(available ? kUpdateAvailableLabel : kUpdatesLabel)) home.updatesOpen = true;
  if (available) ImGui::PopStyleColor();
  ImGui::EndDisabled();
  ImGui::SameLine(0, 16 * s);
  if (ImGui::Button("Settings...")) {
    home.settingsOpen = true;
    // The settings are read from disk when the window opens, so it shows the saved values.
    LoadGameSettings(app.state.installRoot, app.settings);
  }
  ImGui::SameLine(0, 16 * s);
  // Disabled while a collection runs (on its worker; the frame keeps coming), with the same id.
  const bool collecting = app.collectLogs.busy.load();
  ImGui::BeginDisabled(collecting);
  // "###collect_logs" keeps the item's id fixed while its label changes, so it stays the same item
  // for ImGui and for the layout test.
  if (ImGui::Button((std::string(collecting ? kCollectingLabel : kCollectLogsLabel) + "###collect_logs").c_str()))
    StartCollectLogs(app.collectLogs, app.state.installRoot);
  ImGui::EndDisabled();
  // AllowWhenDisabled keeps the tooltip showing while a collection runs.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Zips the game, set up and online logs onto your Desktop, for bug reports.");
  ImGui::PopFont();
}

// ready means the selected game can be played; enabled means PLAY takes clicks. DrawHomeScreen
// reuses both for Enter and the gamepad.
struct PlayState {
  bool ready, enabled;
};

PlayState DrawPlayButton(LauncherApp& app, const Frame& f) {
  LauncherState& state = app.state;
  HomeScreen& home = app.home;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float s = f.s;
  const std::string text = InstallStateText(state.installRoot, state.launcherVersion, kGames[state.selectedGame]);
  const bool ready = GameReady(text, app.setup, state.selectedGame);
  const bool idle = app.setup.phase == SetupPhase::SetupIdle;
  // While the logs are copied no game or set-up starts: a start would rotate the log being read.
  const bool enabled = (ready || idle) && !app.collectLogs.copying.load();

  // PLAY is 230s by 60s, right-aligned to X1, with its top 92s above the bottom.
  const ImVec2 b0(f.X1 - 230 * s, f.H - 92 * s), b1(b0.x + 230 * s, b0.y + 60 * s);
  ImGui::SetCursorScreenPos(b0);
  ImGui::BeginDisabled(!enabled);
  // Inside BeginDisabled the button reports no click, so a disabled PLAY raises no request.
  const bool clicked = ImGui::InvisibleButton("##play", ImVec2(230 * s, 60 * s));
  const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  ImGui::EndDisabled();
  Smooth(home.playHover, enabled && hovered ? 1.0f : 0.0f, 12, f.dt);
  const float ph = home.playHover;
  const ImVec4 accent = home.accentNow;

  if (!enabled) {
    list->AddRectFilled(b0, b1, Rgba(40, 42, 50, 220), 12 * s);
    list->AddRect(b0, b1, Rgba(255, 255, 255, 30), 12 * s, 0, 1.0f);
  } else {
    // The pulse swings between 0.55 and 1.0 with a period of about 2.4 s.
    const float pulse = 0.55f + 0.45f * (0.5f + 0.5f * std::sin(2.6f * f.t));
    DrawGlow(list, b0, b1, accent, (0.7f + 0.3f * ph) * pulse, 12 * s, s);
    const float darken = held ? 0.35f : 0.15f;
    // The colour is darkened by 15%, or 35% while held, and its alpha is pushed toward 1 by the
    // same fraction. An alpha of 0.8 becomes 0.83.
    const ImVec4 fill(accent.x * (1 - darken), accent.y * (1 - darken), accent.z * (1 - darken),
                      accent.w + (1 - accent.w) * darken);
    list->AddRectFilled(b0, b1, Col(fill), 12 * s);
    const ImVec4 light = Lerp(accent, ImVec4(1, 1, 1, 1), 0.18f + 0.12f * ph);
    list->AddRectFilledMultiColor(ImVec2(b0.x + 6 * s, b0.y), ImVec2(b1.x - 6 * s, b0.y + 30 * s),
                                  Col(WithAlpha(light, 0.9f)), Col(WithAlpha(light, 0.9f)), Col(WithAlpha(light, 0)),
                                  Col(WithAlpha(light, 0)));
    list->AddRect(b0, b1, Rgba(255, 255, 255, int(60 + 60 * ph)), 12 * s, 0, 1.5f * s);
    // u runs from -0.3 to 1.3 over about 3.6 s. The sheen is drawn only while u is between 0 and
    // 1, so it sweeps for about 2.2 s and then pauses for about 1.3 s.
    const float u = std::fmod(0.45f * f.t, 1.6f) - 0.3f;
    if (u > 0 && u < 1) {
      const float cx = b0.x + 230 * s * u;
      list->AddRectFilledMultiColor(ImVec2(cx - 30 * s, b0.y + 2 * s), ImVec2(cx + 30 * s, b1.y - 2 * s),
                                    Rgba(255, 255, 255, 0), Rgba(255, 255, 255, 40), Rgba(255, 255, 255, 40),
                                    Rgba(255, 255, 255, 0));
    }
  }
  const std::string_view label = PlayLabel(ready, !idle, NeedsUpdate(text));
  const ImVec2 size = TextSize(app.fonts.fontButton, label);
  // The label is centred in the button and nudged up by 1s.
  const ImVec2 pos(b0.x + (230 * s - size.x) / 2, b0.y + (60 * s - size.y) / 2 - 1 * s);
  ShadowedText(list, app.fonts.fontButton, pos, 1.5f * s, enabled ? Rgba(255, 255, 255, 255) : Rgba(140, 144, 156, 255),
               label);
  // A click on a ready game asks for a launch; a click on any other asks for a set-up.
  if (clicked && ready) home.launchRequest = true;
  if (clicked && !ready) home.setupRequest = true;
  return {ready, enabled};
}

void DrawFooter(LauncherApp& app, const Frame& f) {
  Text(ImGui::GetWindowDrawList(), app.fonts.fontSmall, ImVec2(f.X0, f.H - 24 * f.s), Rgba(120, 126, 142, 255),
       FooterText(app.state.launcherVersion, app.state.padSeen));
}

// Activate maps to Space, ImGui's keyboard activation key; any other value maps to no key.
ImGuiKey NavKeyFor(PadNavKey key) {
  switch (key) {
    case PadNavKey::Activate:
      return ImGuiKey_Space;
    case PadNavKey::Up:
      return ImGuiKey_UpArrow;
    case PadNavKey::Down:
      return ImGuiKey_DownArrow;
    case PadNavKey::Left:
      return ImGuiKey_LeftArrow;
    case PadNavKey::Right:
      return ImGuiKey_RightArrow;
    default:
      return ImGuiKey_None;
  }
}

}  // namespace

void DrawHomeScreen(LauncherApp& app) {
  LauncherState& state = app.state;
  HomeScreen& home = app.home;
  const ImGuiIO& io = ImGui::GetIO();
  // Requests are cleared first, so they describe only this frame.
  home.launchRequest = home.setupRequest = false;
  const bool modWindowUp = app.setup.phase == SetupPhase::AskingModSource;
  // Decided before anything is drawn, so a window opened during this frame does not change how
  // this frame's gamepad codes are routed.
  const bool windowUp = home.settingsOpen || home.onlineOpen || home.updatesOpen || modWindowUp;

  Frame f{};
  f.s = app.scale;
  f.W = io.DisplaySize.x;
  f.H = io.DisplaySize.y;
  f.t = float(ImGui::GetTime());
  // Capping dt at 0.05 keeps a long pause from snapping the eases: at rate 12 a single step is at
  // most about 45%.
  f.dt = std::min(io.DeltaTime, 0.05f);
  RowLayout(f);
  // On the first frame the accent is set outright instead of easing in from transparent black.
  if (!home.accentStarted) {
    home.accentNow = Accent(state.selectedGame);
    home.accentStarted = true;
  }
  // The fade eases from 0 to 1 at rate 6 and is applied to the whole window through the style's
  // alpha.
  Smooth(home.fade, 1.0f, 6, f.dt);
  TakeCollectLogsStatus(app);
  Smooth(home.accentNow, Accent(state.selectedGame), 8, f.dt);

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, home.fade);
  // NoBringToFrontOnFocus keeps this full-window window behind the windows over it when it is
  // clicked; NoBackground leaves the art on the background list visible.
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  DrawBackground(app, f);
  DrawTitle(app, f);
  // The online and updates windows are drawn here, before the cards, by their own subsystems (the
  // online connection itself is read by the frame loop on every pass).
  const bool gameRuns = state.gameProcess.id != 0;
  TakeMatchStartRequest(app);  // before the online window, which then follows the selected card
  if (home.onlineOpen) DrawOnlineWindow(home.onlineOpen, app.online, app.onlineWindow, OnlineContextOf(app));
  if (home.updatesOpen)
    ApplyUpdatesOutcome(app, DrawUpdatesWindow(home.updatesOpen, app.update, UpdatesContextOf(app)));
  const bool canOpenControls = CanOpenControls(app);
  bool openControls = false;
  // The settings window is drawn every frame and is told whether a set-up or a game is running.
  DrawSettingsWindow(home.settingsOpen, f.s, canOpenControls, openControls,
                     app.setup.phase != SetupPhase::SetupIdle || gameRuns, app.settings, state.installRoot,
                     app.removeState, app.steamAdd);
  if (openControls) RequestOpenControls(home);
  DrawCards(app, f);
  DrawStatusAndButtons(app, f);
  const PlayState play = DrawPlayButton(app, f);
  DrawFooter(app, f);

  // Enter belongs to a window over the home screen while that window has the focus (Enter in the
  // room-code field joins a room; it must not also start a game).
  const bool overlayFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_AnyWindow) && !ImGui::IsWindowFocused();
  // Repeats are ignored, and an active item, such as a text field being typed in, takes the Enter.
  // A launch already requested this frame, for instance by a double-click, is kept.
  if (play.enabled && ImGui::IsKeyPressed(ImGuiKey_Enter, false) && !ImGui::IsAnyItemActive() && !overlayFocused) {
    home.launchRequest = play.ready || home.launchRequest;
    home.setupRequest = !play.ready;
  }
  // Gamepad codes are applied only while no game runs and the launcher's window has input focus.
  if (state.gameProcess.id == 0 && app.window && (SDL_GetWindowFlags(app.window) & SDL_WINDOW_INPUT_FOCUS)) {
    PadContext context{windowUp, modWindowUp, play.enabled, play.ready, state.hostedMode};
    const PadOutcome outcome = ApplyPadCodes(state.padCodes, context, home, state.selectedGame);
    if (outcome.reloadSettings) LoadGameSettings(state.installRoot, app.settings);
    for (const PadNavKey key : outcome.navKeys) {
      // A press and a release are queued together, so ImGui sees one tap per key.
      ImGui::GetIO().AddKeyEvent(NavKeyFor(key), true);
      ImGui::GetIO().AddKeyEvent(NavKeyFor(key), false);
    }
  }
  ImGui::End();
  ImGui::PopStyleVar();
  // Drawn after the launcher's window and its faded alpha are closed, so this window is on top and
  // at full opacity.
  if (app.setup.phase == SetupPhase::AskingModSource)
    DrawModSourceWindow(PickerContextOf(app), f.s, app.fonts.fontCardTitle);
}

}  // namespace qm
