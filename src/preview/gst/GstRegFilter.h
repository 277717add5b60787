#pragma once

#include <functional>

#include "preview/media/IRegFilterInfo.h"

// A registered filter: a name and how an instance of it is made in its graph.
class GstRegFilter : public IRegFilterInfo {
  public:
    GstRegFilter(QString name, std::function<FilterInfoPtr()> create)
        : name_(std::move(name)), create_(std::move(create)) {}

    QString Name() const override { return name_; }
    FilterInfoPtr Filter() override { return create_(); }

  private:
    QString name_;
    std::function<FilterInfoPtr()> create_;
};
