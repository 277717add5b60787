#pragma once

#include <QString>

// Where the user's files go when Quensel is not started from a folder of its own: the
// per-user data folder for "Settings.txt" (with --user-data), and the Pictures folder for
// "Snap+Save" when the program's folder cannot take files, and the Videos folder for
// recordings.
class UserFolders {
  public:
    // $XDG_DATA_HOME/<app id> ($HOME/.local/share/<app id> when XDG_DATA_HOME is unset);
    // empty when neither is set.
    static QString DataFolder();

    // Makes the data folder when it is missing and makes it the current directory, where
    // "Settings.txt" is opened. On failure returns false, says why in `errorMessage` and
    // leaves the current directory as it was.
    static bool EnterDataFolder(QString& errorMessage);

    // The folder the first "Snap+Save" opens in: `programFolder` when a file can be made
    // there (a build tree), else the user's Pictures folder (XDG), made when missing. When
    // that cannot be made either, the home folder.
    static QString FirstSaveFolder(const QString& programFolder);
    // The user's Pictures folder ($XDG_PICTURES_DIR, else the one user-dirs.dirs names, else
    // ~/Pictures), made when missing;
    // when it cannot be made, the home folder.
    static QString PicturesFolder();

    // The folder recordings go to: the user's Videos folder (XDG), made when missing.
    // When that cannot be made, the home folder.
    static QString VideosFolder();

    // True when a file can be made in `folder` (tried, not guessed from permissions).
    static bool CanWriteIn(const QString& folder);
};
