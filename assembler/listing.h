// Main menu "5": assemble with a listing and print it on LPT1 in pages with a
// top margin, a left margin and a footer naming the work file and the page.
#pragma once

void PrintListing();
