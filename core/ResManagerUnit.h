#pragma once
// The resource manager: two strips of 16 x 16 images, created at start-up and kept for the
// program's lifetime.
#include <QIcon>
#include <QList>
#include <QObject>

class TResouceManager : public QObject {
public:
    explicit TResouceManager(QObject* owner = nullptr);
    QList<QIcon> ImageList;
    QList<QIcon> DisabledImageList;
};

extern TResouceManager* ResouceManager;
