#pragma once

#include <QString>

namespace vexlo {

// What the program may do with a path that a library entry names. The history and an imported
// library are input from outside: an entry may name any file (a key, a desktop launcher), so every
// action on an entry's file goes through this rule first.
enum class MediaFileUse {
    Delete,    // the path itself is removed; a link goes, never what it leads to
    OpenOrPlay // the file is handed to the desktop's opener or to ffplay; a link is followed
};

// Whether the name ends in a video or audio extension (mp4, m4a, mkv, webm, mov, mp3, opus, ogg,
// flac, wav, aac, ...), in any letter case.
bool has_media_extension(const QString& path);

// Why `path` may not be used so, as one sentence for the user; empty when it may. An empty path
// is left to the callers' "missing file" handling and gives empty text. A path that names nothing
// passes when its form does (callers handle the missing file). Refused: a path that is not
// absolute; a name without a media extension; something that is not a file (a folder, a device);
// for OpenOrPlay, a link whose target is not an absolute path with a media extension.
QString media_file_refusal(const QString& path, MediaFileUse use);

// The text of the warning box for a refused path: what was not done, the full path, and why.
QString media_file_refusal_text(const QString& path, MediaFileUse use, const QString& reason);

} // namespace vexlo
