// Main menu "2": assemble the work file and page through its messages in a red
// window, eight lines a page, or sound a short tone when there are none.
#pragma once

void AssembleWorkFile();
