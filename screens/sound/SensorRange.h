#pragma once

class FormComponent;

// Range values a setting edits as three boxes: minimum, centre and maximum.
struct SensorRange
{
    int minimum;
    int center;
    int maximum;
};

// Puts the three values in order; the box that changed keeps its value and pushes the others.
// changed is the minimum, centre or maximum box, or any other widget (then nothing moves).
void orderRange(SensorRange& range, const FormComponent* changed, const FormComponent* minimumBox,
                const FormComponent* centerBox, const FormComponent* maximumBox);

// The built-in range of a sensor's parameter (1 and up), each end held to +-limit, the centre
// half way when both ends have the same sign, else 0. False when the sensor family is unknown.
bool sensorTableRange(unsigned int sensorId, unsigned char param, int limit, SensorRange& range);

// The family of a sensor id in the built-in range tables, or 255 (id 0 or no family).
unsigned char sensorFamily(unsigned int sensorId);
