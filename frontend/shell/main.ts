import { createApp } from 'vue';
import App from './App.vue';
import '../assets/styles/main.css';

createApp(App).mount('#app');
