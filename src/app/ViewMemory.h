#pragma once

#include <QString>

// What the window remembers of its "View" menu from one run to the next: whether the
// preview is mirrored. Kept as the remembered file "view.json" (see RememberedFile), beside
// what is remembered of the cameras.
class ViewMemory {
  public:
    // The file saved to; empty when nothing is remembered.
    static QString FilePath();

    // Whether the preview was mirrored; off when nothing is remembered or the file
    // cannot be read.
    static bool Mirrored();
    // Remembers `mirrored`. False on failure, with `error` giving the file and the
    // system's reason, as shown to the user. A file that is there but cannot be read is
    // never replaced.
    static bool RememberMirrored(bool mirrored, QString& error);
};
