#pragma once

#include <QString>

class QWidget;

namespace vexlo {

// Every modal box and file dialog the window shows goes through this seam, so tests can script
// the answers. The title of every box is the application name.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // An information box with a "Show Details..." part holding `details`.
    virtual void information_with_details(QWidget* parent, const QString& title, const QString& text,
                                          const QString& details) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty result: cancelled.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter, const QString& default_suffix) = 0;
    virtual QString open_file(QWidget* parent, const QString& title, const QString& start,
                              const QString& filter) = 0;
    virtual QString choose_folder(QWidget* parent, const QString& title, const QString& start) = 0;
};

// The real Qt dialogs.
class QtDialogs : public Dialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void information_with_details(QWidget* parent, const QString& title, const QString& text,
                                  const QString& details) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    QString save_file(QWidget* parent, const QString& title, const QString& start, const QString& filter,
                      const QString& default_suffix) override;
    QString open_file(QWidget* parent, const QString& title, const QString& start,
                      const QString& filter) override;
    QString choose_folder(QWidget* parent, const QString& title, const QString& start) override;
};

} // namespace vexlo
