#pragma once

#include <QChar>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QString>

namespace tavvik {

// The menu bar's look: the application's own style, with two changes.
// Alt pressed and released alone would put the bar into a keyboard mode that
// the style does not show, in which the next space or arrow opens a menu
// instead of reaching the panel: that mode is left out (F10 and the
// mnemonics open the menus instead), and Alt alone leaves an open menu open
// too. And each title's mnemonic, its first
// letter, is underlined while Alt is held, as desktops draw them; the
// titles' texts themselves carry no mnemonic marks. Main thread only.
class MenuBarStyle final : public QProxyStyle {
    Q_OBJECT
public:
    explicit MenuBarStyle(QMenuBar* bar);
    ~MenuBarStyle() override;

    // The key that opens a menu of this title with Alt: its first letter.
    static QChar mnemonicOf(const QString& title);
    bool showsMnemonics() const { return showsMnemonics_; }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isOneOfTheBarsMenus(const QObject* object) const;
    void setShowsMnemonics(bool shows);

    QPointer<QMenuBar> bar_;
    bool showsMnemonics_ = false;
};

} // namespace tavvik
