#pragma once

#include <QWidget>

#include <memory>

class Runtime;
namespace Ui {
class frmRotationEditor;
}

// The map rotation window: laid out for editing the server's map rotation;
// only its Exit button works so far.
class FrmRotationEditor : public QWidget
{
    Q_OBJECT

public:
    explicit FrmRotationEditor(Runtime &runtime, QWidget *parent = nullptr);
    ~FrmRotationEditor() override;

private:
    std::unique_ptr<Ui::frmRotationEditor> ui;
};
