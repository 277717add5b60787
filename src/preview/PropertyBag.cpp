/*
 * Keeps named settings in a map, where writing a value equal to its valid default also erases
 * whatever was stored under that name.
 */
#include "PropertyBag.h"

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const {
    return values_.value(name, defaultValue);
}

void PropertyBag::WriteProperty(const QString& name, const QVariant& value,
                                const QVariant& defaultValue) {
    if (defaultValue.isValid() && value == defaultValue) {
        values_.remove(name);
    } else {
        values_.insert(name, value);
    }
}
