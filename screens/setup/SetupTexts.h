#pragma once

class Model;
class String;

// Appends the built-in message n (nothing for an unknown one).
void appendMessage(String& text, int message);
// Appends the label of the model's function with that code, else the message.
void appendFunctionLabel(Model& model, String& text, short function, int message);
// Appends a number to a name: a blank first when the name is shorter than 10 characters.
void appendNumber(String& text, int number);
