#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vexlo {

// Colour role -> "#RRGGBB". Roles: bg, panel, panel_alt, text, muted, accent, accent_2, border, success.
using ThemeColors = QMap<QString, QString>;

struct ProfileTheme {
    QString name;
    ThemeColors colors;
};

// The five colour profiles, in the order the theme list and the View > Theme menu show them.
inline const QList<ProfileTheme> PROFILE_THEMES = {
    {QStringLiteral("normal"),
     {{"bg", "#F4F6F8"},
      {"panel", "#FFFFFF"},
      {"panel_alt", "#EEF2F6"},
      {"text", "#18212B"},
      {"muted", "#66717D"},
      {"accent", "#1570EF"},
      {"accent_2", "#9EC5FE"},
      {"border", "#D6DEE7"},
      {"success", "#0A8F5A"}}},
    {QStringLiteral("youtube"),
     {{"bg", "#FFF4F3"},
      {"panel", "#FFFFFF"},
      {"panel_alt", "#FFE2DE"},
      {"text", "#2A1615"},
      {"muted", "#7B504D"},
      {"accent", "#FF3131"},
      {"accent_2", "#FFB3B3"},
      {"border", "#F1C8C3"},
      {"success", "#0B8E68"}}},
    {QStringLiteral("gamer"),
     {{"bg", "#0F1221"},
      {"panel", "#171B31"},
      {"panel_alt", "#232844"},
      {"text", "#F3F6FF"},
      {"muted", "#98A2C7"},
      {"accent", "#11E1A4"},
      {"accent_2", "#7EE5FF"},
      {"border", "#2C345B"},
      {"success", "#7DFFA6"}}},
    {QStringLiteral("other"),
     {{"bg", "#F8F7F2"},
      {"panel", "#FFFDF8"},
      {"panel_alt", "#F2EDE1"},
      {"text", "#2F2618"},
      {"muted", "#7D6C51"},
      {"accent", "#C77D2F"},
      {"accent_2", "#F5C87A"},
      {"border", "#E2D6BF"},
      {"success", "#3B8B56"}}},
    {QStringLiteral("anime"),
     {{"bg", "#FFF7FB"},
      {"panel", "#FFFFFF"},
      {"panel_alt", "#FFE5F1"},
      {"text", "#3B1832"},
      {"muted", "#8C5F79"},
      {"accent", "#F04AA3"},
      {"accent_2", "#9D7CFF"},
      {"border", "#F2C8DE"},
      {"success", "#00A889"}}},
};

inline const QString FALLBACK_PROFILE = QStringLiteral("youtube");

inline QStringList profile_names() {
    QStringList names;
    for (const ProfileTheme& profile : PROFILE_THEMES)
        names << profile.name;
    return names;
}

// The profile of that name, or nullptr when the table has none.
inline const ThemeColors* find_profile(const QString& name) {
    for (const ProfileTheme& profile : PROFILE_THEMES)
        if (profile.name == name)
            return &profile.colors;
    return nullptr;
}

// The profile of that name, or the fallback profile for a name the table does not know.
inline const ThemeColors& profile_or_fallback(const QString& name) {
    const ThemeColors* found = find_profile(name);
    return found ? *found : *find_profile(FALLBACK_PROFILE);
}

} // namespace vexlo
