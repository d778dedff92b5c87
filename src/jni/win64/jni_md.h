/* Machine-dependent JNI definitions for 64-bit Windows, for use with the JDK's jni.h. */
#ifndef LMX_JNI_MD_H
#define LMX_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
/* x86-64 has one calling convention: a JNI function is an ordinary function. */
#define JNICALL

/* long stays 32 bits on 64-bit Windows. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
