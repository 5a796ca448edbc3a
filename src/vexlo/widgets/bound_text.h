#pragma once

#include <QObject>
#include <QString>

namespace vexlo {

// A named text value that several widgets can show and the program reads and sets.
class BoundText : public QObject {
    Q_OBJECT
public:
    explicit BoundText(const QString& value = QString(), QObject* parent = nullptr)
        : QObject(parent), value_(value) {}

    const QString& get() const { return value_; }
    void set(const QString& value) {
        if (value == value_)
            return;
        value_ = value;
        emit changed(value_);
    }

signals:
    void changed(const QString& value);

private:
    QString value_;
};

} // namespace vexlo
