/* Machine-dependent JNI definitions for 32-bit Windows, for use with the JDK's jni.h. */
#ifndef LMX_JNI_MD_H
#define LMX_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
