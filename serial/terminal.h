// Main menu "3": the communication screen, a full-screen dumb terminal to the
// board, and its menu (Esc) that uploads the work file's S-record file or that
// of another name, or leaves. The port is open for the whole screen.
#pragma once

void CommunicationScreen();
void Terminal();
void CommMenu(bool& quit);
void UploadS19();
void UploadNamedFile();
