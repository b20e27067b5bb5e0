// The shutdown-files viewer: the documents saved automatically at the last forced shutdown.
#pragma once

#include <QDialog>

class DataGrid;
class MessageBoxes;
class QLabel;
class QPushButton;
class RecordSet;

// Shows tCloseFiles as it stands each time the viewer opens; a table that cannot be read is told in a
// box and leaves the list empty.
class TfCloseFiles : public QDialog
{
    Q_OBJECT
public:
    TfCloseFiles(QWidget *parent, RecordSet &tCloseFiles, MessageBoxes &boxes);
    ~TfCloseFiles() override;

    void Button1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillGrid();

    RecordSet &tCloseFiles_;
    MessageBoxes &boxes_;

public:
    QLabel *Label1;
    DataGrid *DBGrid1;
    QPushButton *Button1;
};
