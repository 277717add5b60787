#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// The container's store of a control's settings: named values, each read with a
// default that comes back when the name is not stored. A value written equal to its
// default is not kept, so reading it back gives the same value either way.
class PropertyBag {
  public:
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = {}) const;
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& defaultValue = {});

    bool Contains(const QString& name) const { return values_.contains(name); }
    QStringList Names() const { return values_.keys(); }

  private:
    QMap<QString, QVariant> values_;
};
