#pragma once

#include <QString>
#include <functional>
#include <utility>

class QUrl;

// Opens a folder of the user's files in the desktop's file manager, as "Open pictures
// folder" and "Open videos folder" do.
class FolderOpener {
  public:
    using Open = std::function<bool(const QUrl&)>;

    // Opens a folder's URL with `open` from now on (tests answer it); empty: the desktop's.
    void Set(Open open) { open_ = std::move(open); }

    // Opens `folder`. When it cannot be opened, returns false and says so in `message`:
    // `heading` ("The videos folder could not be opened:"), then the folder.
    bool Show(const QString& folder, const QString& heading, QString& message) const;

  private:
    Open open_;
};
