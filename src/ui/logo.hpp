// The shared styles, the logo and welcome banner, and the message helpers.
#pragma once

#include <string>
#include <string_view>

#include "ui/style.hpp"

namespace torvane::ui {

// Shared styles, built on first use.
const Style& TitleStyle();
const Style& LogoStyle();
const Style& SubtitleStyle();
const Style& WarningStyle();
const Style& ErrorStyle();
const Style& MutedStyle();
const Style& BoxStyle();

// The fixed logo text (boxed name, Braille mascot, tagline), unstyled.
std::string_view LogoText();

std::string GetLogo();
// Logo, an empty line and the welcome subtitle, centred on each other.
std::string GetWelcomeMessage();
std::string GetTitle(std::string_view text);
std::string GetSubtitle(std::string_view text);
std::string RenderBox(std::string_view text);
std::string RenderWarning(std::string_view message);
std::string RenderError(std::string_view message);
std::string RenderInfo(std::string_view message);

}  // namespace torvane::ui
