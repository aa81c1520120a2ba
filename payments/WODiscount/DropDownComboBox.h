#pragma once
// A combo box that says when its list is about to open, so the list can be filled from the
// devices present at that moment; closing it with nothing selected selects the first entry.
#include <QComboBox>

class TDropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        emit dropDown();
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (currentIndex() < 0 && count() > 0) setCurrentIndex(0);
    }
signals:
    void dropDown();
};
